# The address client against the PHP demo address service.
vindral_add_gtest(address_interop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/AddressInteropTest.cpp
  LIBS soap phppeer)
