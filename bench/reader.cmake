add_executable(bench_response_reader ${CMAKE_CURRENT_LIST_DIR}/ResponseReaderBench.cpp)
target_link_libraries(bench_response_reader PRIVATE soapclient soap pugixml::pugixml benchmark::benchmark)
