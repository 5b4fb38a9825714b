# Vindral's postcode search clicked in its window against a local TLS server,
# beside libcurl alone, both loading libcurl at first use.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
if(TARGET postcode_ui)
  add_executable(bench_postcode_lookup ${CMAKE_CURRENT_LIST_DIR}/PostcodeLookupBench.cpp)
  target_link_libraries(bench_postcode_lookup PRIVATE postcode_ui PkgConfig::HTTPLIB benchmark::benchmark)
  # libcurl's headers only, as the transport has them.
  target_include_directories(bench_postcode_lookup SYSTEM PRIVATE
    $<TARGET_PROPERTY:PkgConfig::CURL,INTERFACE_INCLUDE_DIRECTORIES>)
endif()

# Choosing a call's proxy from GNOME's settings, beside one plain call.
add_executable(bench_proxy_lookup ${CMAKE_CURRENT_LIST_DIR}/ProxyLookupBench.cpp)
target_link_libraries(bench_proxy_lookup PRIVATE soapclient PkgConfig::HTTPLIB benchmark::benchmark)
