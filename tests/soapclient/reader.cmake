# The response reader: the table of responses and the hostile inputs.
#
# Each of these tests runs twice: as built, and as <name>_portable over the
# XML check's portable path (no SSE2 or NEON code), which no x86-64 build
# would take by itself; the same tables, so the same verdicts on both. The
# portable executables link the same objects and a copy of XmlWellFormed.cpp
# built with VINDRAL_NO_VECTOR, which comes before the library's (the linker
# then leaves that out: nothing else is needed from it). Their tests are
# named "portable:...".
# Where the check has no vector path (arm64, VINDRAL_NO_VECTOR) the tests
# already take the portable one, and run once.
set(variants "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$" AND NOT VINDRAL_NO_VECTOR)
  list(APPEND variants _portable)
  add_library(xml_check_portable OBJECT ${PROJECT_SOURCE_DIR}/soapclient/src/XmlWellFormed.cpp)
  target_compile_definitions(xml_check_portable PRIVATE VINDRAL_NO_VECTOR)
endif()

function(vindral_reader_test name source)
  add_library(${name}_objects OBJECT ${source})
  target_link_libraries(${name}_objects PRIVATE soapclient_internals soap GTest::gtest GTest::gmock)
  target_include_directories(${name}_objects PRIVATE "${VINDRAL_TEST_GENERATED_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  vindral_add_gtest(${name} SOURCES $<TARGET_OBJECTS:${name}_objects> LIBS soapclient_internals soap)
  if(variants)
    vindral_add_gtest(${name}_portable SOURCES $<TARGET_OBJECTS:${name}_objects> $<TARGET_OBJECTS:xml_check_portable>
      LIBS soapclient_internals soap TEST_PREFIX "portable:")
  endif()
endfunction()

vindral_reader_test(response_reader_test ResponseReaderTest.cpp)
vindral_reader_test(hostile_response_test HostileResponseTest.cpp)
vindral_reader_test(xml_well_formed_test XmlWellFormedTest.cpp)

# The fuzz targets without libFuzzer: each runs once over the committed corpus
# (fuzz/CorpusReplay.cpp), the reader's over the generated large seeds too,
# in every build that has tests, the arm64 one included, and over both paths
# of the XML check. The differential target compares the reader's verdicts
# with expat's.
find_package(EXPAT REQUIRED)
foreach(target response_reader xml_differential)
  add_library(corpus_replay_${target}_objects OBJECT ${PROJECT_SOURCE_DIR}/fuzz/CorpusReplay.cpp)
  set(seeds)
  if(target STREQUAL "response_reader")
    target_sources(corpus_replay_${target}_objects PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/ResponseReaderFuzzer.cpp)
    target_link_libraries(corpus_replay_${target}_objects PRIVATE soapclient_internals soap)
    set(libs soapclient_internals soap)
    set(seeds --large-seeds)
  else()
    target_sources(corpus_replay_${target}_objects PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/XmlDifferentialFuzzer.cpp)
    target_link_libraries(corpus_replay_${target}_objects PRIVATE soapclient_internals EXPAT::EXPAT)
    set(libs soapclient_internals EXPAT::EXPAT)
  endif()
  foreach(variant "" ${variants})
    set(replay corpus_replay_${target}${variant})
    set(objects $<TARGET_OBJECTS:corpus_replay_${target}_objects>)
    if(variant)
      list(APPEND objects $<TARGET_OBJECTS:xml_check_portable>)
    endif()
    add_executable(${replay} ${objects})
    target_link_libraries(${replay} PRIVATE ${libs})
    add_test(NAME fuzz_corpus_${target}${variant} COMMAND ${replay} ${seeds} ${PROJECT_SOURCE_DIR}/fuzz/corpus)
    set_tests_properties(fuzz_corpus_${target}${variant} PROPERTIES ENVIRONMENT "${VINDRAL_TEST_ENV}" TIMEOUT 300)
  endforeach()
endforeach()
