vindral_add_gtest(transport_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransportTest.cpp
  LIBS soapclient testsupport)
