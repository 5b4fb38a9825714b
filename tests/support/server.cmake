# Test fixtures shared by every test area: the fake HTTP(S) server, the
# run-time test certificates and the XML comparison.
find_package(OpenSSL REQUIRED)
find_package(Threads REQUIRED)

add_library(testsupport STATIC
  ${CMAKE_CURRENT_LIST_DIR}/FakeServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FakeTunnelProxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestPKI.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XmlCompare.cpp
)
target_include_directories(testsupport PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(testsupport
  PUBLIC GTest::gtest
  PRIVATE soapclient OpenSSL::SSL OpenSSL::Crypto pugixml::pugixml Threads::Threads)

vindral_add_gtest(fake_server_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/FakeServerTest.cpp
  LIBS testsupport)
