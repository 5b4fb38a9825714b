vindral_add_gtest(lookups_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/LookupsTest.cpp
  LIBS postcode_ui testsupport pugixml::pugixml Qt6::Test)
