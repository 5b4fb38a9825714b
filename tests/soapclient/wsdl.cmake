vindral_add_gtest(wsdl_document_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WSDLDocumentTest.cpp
  LIBS soapclient_internals testsupport)
