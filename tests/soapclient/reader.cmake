# The response reader: the table of responses and the hostile inputs.
vindral_add_gtest(response_reader_test SOURCES ResponseReaderTest.cpp LIBS soapclient_internals soap)
vindral_add_gtest(hostile_response_test SOURCES HostileResponseTest.cpp LIBS soapclient_internals soap)
vindral_add_gtest(xml_well_formed_test SOURCES XmlWellFormedTest.cpp LIBS soapclient_internals soap)
