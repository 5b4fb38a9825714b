# The response reader: the table of responses and the hostile inputs.
vindral_add_gtest(response_reader_test SOURCES ResponseReaderTest.cpp LIBS soapclient_internals soap)
vindral_add_gtest(hostile_response_test SOURCES HostileResponseTest.cpp LIBS soapclient_internals soap)
vindral_add_gtest(xml_well_formed_test SOURCES XmlWellFormedTest.cpp LIBS soapclient_internals soap)

# The fuzz targets without libFuzzer: each runs once over the committed corpus
# (fuzz/CorpusReplay.cpp), the reader's over the generated large seeds too,
# in every build that has tests, the portable and arm64 ones included. The
# differential target compares the reader's verdicts with expat's.
find_package(EXPAT REQUIRED)
foreach(target response_reader xml_differential)
  set(replay corpus_replay_${target})
  if(target STREQUAL "response_reader")
    add_executable(${replay} ${PROJECT_SOURCE_DIR}/fuzz/ResponseReaderFuzzer.cpp ${PROJECT_SOURCE_DIR}/fuzz/CorpusReplay.cpp)
    target_link_libraries(${replay} PRIVATE soapclient_internals soap)
  else()
    add_executable(${replay} ${PROJECT_SOURCE_DIR}/fuzz/XmlDifferentialFuzzer.cpp ${PROJECT_SOURCE_DIR}/fuzz/CorpusReplay.cpp)
    target_link_libraries(${replay} PRIVATE soapclient_internals EXPAT::EXPAT)
  endif()
  set(seeds)
  if(target STREQUAL "response_reader")
    set(seeds --large-seeds)
  endif()
  add_test(NAME fuzz_corpus_${target} COMMAND ${replay} ${seeds} ${PROJECT_SOURCE_DIR}/fuzz/corpus)
  set_tests_properties(fuzz_corpus_${target} PROPERTIES ENVIRONMENT "${VINDRAL_TEST_ENV}" TIMEOUT 300)
endforeach()
