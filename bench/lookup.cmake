# One whole postcode lookup against a local TLS server, beside libcurl alone.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(bench_postcode_lookup ${CMAKE_CURRENT_LIST_DIR}/PostcodeLookupBench.cpp)
target_link_libraries(bench_postcode_lookup PRIVATE soap PkgConfig::CURL PkgConfig::HTTPLIB benchmark::benchmark)

# Choosing a call's proxy from GNOME's settings, beside one plain call.
add_executable(bench_proxy_lookup ${CMAKE_CURRENT_LIST_DIR}/ProxyLookupBench.cpp)
target_link_libraries(bench_proxy_lookup PRIVATE soapclient PkgConfig::HTTPLIB benchmark::benchmark)
