vindral_add_gtest(address_port_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PortTest.cpp
  LIBS soap testsupport pugixml::pugixml)
