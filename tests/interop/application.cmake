# The application client, and Quillet's window, against the PHP demo service.
vindral_add_gtest(application_interop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ApplicationInteropTest.cpp
  LIBS verzaanvraag phppeer)

if(VINDRAL_BUILD_GUI)
  vindral_add_qtest(quillet_interop_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/QuilletInteropTest.cpp
    LIBS servicetest_ui soap phppeer)
  set_target_properties(quillet_interop_test PROPERTIES AUTOMOC ON)
endif()
