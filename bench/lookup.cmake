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

# Choosing a call's proxy with the desktop's resolver (GNOME's settings, or
# libproxy without them), beside one plain call. The resolver needs no Qt,
# so its sources are built in here and the benchmarks build without Qt.
add_executable(bench_proxy_lookup ${CMAKE_CURRENT_LIST_DIR}/ProxyLookupBench.cpp
  ${PROJECT_SOURCE_DIR}/desktop/src/DesktopProxies.cpp ${PROJECT_SOURCE_DIR}/desktop/src/GLibLibrary.cpp)
target_include_directories(bench_proxy_lookup PRIVATE ${PROJECT_SOURCE_DIR}/desktop/include)
target_include_directories(bench_proxy_lookup SYSTEM PRIVATE
  $<TARGET_PROPERTY:PkgConfig::GIO,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(bench_proxy_lookup PRIVATE soapclient PkgConfig::HTTPLIB benchmark::benchmark ${CMAKE_DL_LIBS})
