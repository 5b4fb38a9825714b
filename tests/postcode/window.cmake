vindral_add_qtest(WindowTest SOURCES WindowTest.cpp LIBS postcode_ui)
vindral_add_gtest(VindralSettingsTest SOURCES VindralSettingsTest.cpp LIBS postcode_ui)
