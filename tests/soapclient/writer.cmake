vindral_add_gtest(request_writer_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/RequestWriterTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WireContract.cpp
  LIBS soapclient_internals soap verzaanvraag testsupport)
