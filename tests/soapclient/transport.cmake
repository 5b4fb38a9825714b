find_package(OpenSSL REQUIRED)
vindral_add_gtest(transport_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/TransportTest.cpp
  LIBS soapclient testsupport OpenSSL::SSL)

vindral_add_gtest(proxy_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ProxyTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WireContract.cpp
  LIBS soapclient testsupport)

# The client half runs only inside the namespace that SystemTrust sets up.
vindral_add_gtest(system_trust_test RUN_ELSEWHERE "SystemTrustClient.*"
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SystemTrustTest.cpp
  LIBS soapclient testsupport PkgConfig::CURL OpenSSL::Crypto)

vindral_add_gtest(proxy_resolver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProxyResolverTest.cpp
  LIBS soapclient testsupport)
