add_executable(bench_response_reader ${CMAKE_CURRENT_LIST_DIR}/ResponseReaderBench.cpp)
target_link_libraries(bench_response_reader PRIVATE soapclient soap pugixml::pugixml benchmark::benchmark)

add_executable(bench_response_memory ${CMAKE_CURRENT_LIST_DIR}/ResponseMemoryBench.cpp)
target_link_libraries(bench_response_memory PRIVATE soapclient soap pugixml::pugixml)
