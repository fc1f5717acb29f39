# The collection scanner: the rows (rows/: the Row, its codec and every output format), its core
# (walk, batches, ordered rows; no printing), which the zarf-scan tool and the Python module
# link; the tool; their tests.
find_package(Threads REQUIRED)
find_package(CLI11 CONFIG REQUIRED)  # Debian: libcli11-dev

add_library(zarf_rows STATIC rows/row.cc rows/row_wire.cc rows/writer.cc rows/json_writer.cc
                             rows/type_list.cc rows/droid.cc platform/time_posix.cc)
set_target_properties(zarf_rows PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zarf_rows PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zarf_rows PUBLIC zarf::zarf)

add_library(zarf_scan_core STATIC scan/scan.cc platform/directory_posix.cc platform/pid_posix.cc)
set_target_properties(zarf_scan_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zarf_scan_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zarf_scan_core PUBLIC zarf_rows Threads::Threads)

# The digests of --hash: OpenSSL's libcrypto and zlib, apart from the core (the browser build
# has neither); with the pass that keeps the classifier's windows of the bytes read for them.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)  # Debian: libssl-dev
find_package(ZLIB REQUIRED)                       # Debian: zlib1g-dev
add_library(zarf_scan_hash STATIC scan/hash.cc scan/forward_pass.cc scan/memory_budget.cc)
set_target_properties(zarf_scan_hash PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(zarf_scan_hash PUBLIC zarf_scan_core PRIVATE OpenSSL::Crypto ZLIB::ZLIB)

# The one option set of the scanner (run/), which zarf-scan and the Python package read.
add_library(zarf_run STATIC run/command.cc run/output.cc)
set_target_properties(zarf_run PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(zarf_run PUBLIC zarf_scan_core zarf_scan_hash CLI11::CLI11)

add_executable(zarf-scan tools/zarf-scan/main.cc platform/tool_posix.cc)
target_link_libraries(zarf-scan PRIVATE zarf_run zarf_console)

if(ZARF_STRICT_WARNINGS)
  foreach(target zarf_rows zarf_scan_core zarf_scan_hash zarf_run zarf-scan)
    target_compile_options(${target} PRIVATE -Wshadow -Wconversion -Wsign-conversion)
  endforeach()
endif()

# The tests and the fuzz target read the JSON back with nlohmann-json; the formats never use it.
if(ZARF_FUZZ OR ZARF_BUILD_TESTS)
  find_package(nlohmann_json 3 REQUIRED)  # Debian: nlohmann-json3-dev
endif()
if(ZARF_FUZZ)
  # The three formats' quoting, read back by a CSV reader and a JSON parser.
  add_executable(format_fuzzer tests/fuzz/format_fuzzer.cc)
  target_link_libraries(format_fuzzer PRIVATE zarf_rows nlohmann_json::nlohmann_json)
  target_link_options(format_fuzzer PRIVATE -fsanitize=fuzzer)
  return()
endif()
if(NOT ZARF_BUILD_TESTS)
  return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(zarf_rows_tests rows/writer_test.cc rows/json_writer_test.cc rows/type_list_test.cc
                               rows/row_wire_test.cc)
target_link_libraries(zarf_rows_tests PRIVATE zarf_rows zarf_test_util nlohmann_json::nlohmann_json
                                              GTest::gtest_main)
zarf_discover_tests(zarf_rows_tests)

add_executable(zarf_scan_tests scan/scan_test.cc scan/hash_test.cc)
target_link_libraries(zarf_scan_tests PRIVATE zarf_scan_core zarf_scan_hash zarf_test_util
                                              nlohmann_json::nlohmann_json GTest::gtest_main)
zarf_discover_tests(zarf_scan_tests)

# The built zarf-scan against the built zarf, and on the inputs and outputs that go wrong.
add_executable(zarf_scan_e2e_tests tests/scan_e2e_test.cc)
target_compile_definitions(zarf_scan_e2e_tests PRIVATE
  ZARF_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" ZARF_SCAN_BINARY="$<TARGET_FILE:zarf-scan>")
target_link_libraries(zarf_scan_e2e_tests PRIVATE zarf_rows zarf_test_util
                                                  nlohmann_json::nlohmann_json GTest::gtest_main)
add_dependencies(zarf_scan_e2e_tests zarf zarf-scan)
zarf_discover_tests(zarf_scan_e2e_tests)
