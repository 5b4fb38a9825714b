add_executable(bench_response_reader ${CMAKE_CURRENT_LIST_DIR}/ResponseReaderBench.cpp)
target_link_libraries(bench_response_reader PRIVATE soapclient_internals soap benchmark::benchmark)
# The same benchmark over the XML check's portable path: its own copy of
# XMLWellFormed.cpp, built without vector code, comes before the library's
# (which the linker then leaves out: it needs nothing else from it).
add_executable(bench_response_reader_portable ${CMAKE_CURRENT_LIST_DIR}/ResponseReaderBench.cpp
  ${PROJECT_SOURCE_DIR}/soapclient/src/XMLWellFormed.cpp)
target_compile_definitions(bench_response_reader_portable PRIVATE VINDRAL_NO_VECTOR)
target_link_libraries(bench_response_reader_portable PRIVATE soapclient_internals soap benchmark::benchmark)

add_executable(bench_response_memory ${CMAKE_CURRENT_LIST_DIR}/ResponseMemoryBench.cpp)
target_link_libraries(bench_response_memory PRIVATE soapclient_internals soap)
