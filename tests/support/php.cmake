# The PHP demo services as a test peer: library `phppeer` starts one on
# loopback for a test (demo/address, demo/application).
find_program(VINDRAL_PHP_EXECUTABLE php)
if(NOT VINDRAL_PHP_EXECUTABLE)
  # Configures anyway; the peer's tests then fail with a clear message.
  set(VINDRAL_PHP_EXECUTABLE php)
endif()

add_library(phppeer STATIC ${CMAKE_CURRENT_LIST_DIR}/PhpPeer.cpp)
target_include_directories(phppeer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(phppeer PRIVATE
  VINDRAL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VINDRAL_PHP_EXECUTABLE="${VINDRAL_PHP_EXECUTABLE}")
target_link_libraries(phppeer PRIVATE PkgConfig::CURL)

vindral_add_gtest(php_peer_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhpPeerTest.cpp
  LIBS phppeer pugixml::pugixml)
