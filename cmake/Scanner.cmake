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

# The program's own files beside its binary: helper programs and modules, installed in a
# private folder of the library directory, found relative to the binary (platform/module_posix).
set(ZARF_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zarf)
file(RELATIVE_PATH zarf_private_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${ZARF_PRIVATE_LIBDIR})
add_library(zarf_own_files STATIC platform/module_posix.cc)
set_target_properties(zarf_own_files PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zarf_own_files PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(zarf_own_files PRIVATE ZARF_PRIVATE_DIR="${zarf_private_from_bin}")
target_link_libraries(zarf_own_files PRIVATE ${CMAKE_DL_LIBS})

# The digests of --hash: OpenSSL's libcrypto and zlib, apart from the core (the browser build
# has neither); with the pass that keeps the classifier's windows of the bytes read for them.
# Two forms of the same code: zarf_scan_hash with the digest functions linked in (the tests, the
# walk helper, the Python module), zarf_scan_hash_loaded, which loads them from the module
# zarf-digests.so when a run first asks for a digest (zarf-scan: a run without --hash then
# never loads libcrypto, whose start-up is most of a small run's).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)  # Debian: libssl-dev
find_package(ZLIB REQUIRED)                       # Debian: zlib1g-dev
set(zarf_hash_sources scan/hash.cc scan/forward_pass.cc scan/memory_budget.cc)
add_library(zarf_scan_hash STATIC ${zarf_hash_sources} scan/digests.cc)
set_target_properties(zarf_scan_hash PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(zarf_scan_hash PUBLIC zarf_scan_core PRIVATE OpenSSL::Crypto ZLIB::ZLIB)
add_library(zarf_scan_hash_loaded STATIC ${zarf_hash_sources} scan/digests_loaded.cc)
target_link_libraries(zarf_scan_hash_loaded PUBLIC zarf_scan_core PRIVATE zarf_own_files)
add_library(zarf-digests MODULE scan/digests.cc scan/digests_module.cc)
# Only its entry is seen from outside; the program that loads it keeps its own symbols.
set_target_properties(zarf-digests PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                                              VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(zarf-digests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
# The library for its headers (HashAlgorithm): none of its code is linked in.
target_link_libraries(zarf-digests PRIVATE libzarf OpenSSL::Crypto ZLIB::ZLIB)
target_link_options(zarf-digests PRIVATE -Wl,--as-needed)

# The one option set of the scanner (run/), which zarf-scan and the Python package read. It
# calls the digests of either form of the hash library, which the program links after it
# (zarf-scan zarf_scan_hash_loaded, the Python module zarf_scan_hash).
add_library(zarf_run STATIC run/command.cc run/output.cc)
set_target_properties(zarf_run PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(zarf_run PUBLIC zarf_scan_core CLI11::CLI11)

add_executable(zarf-scan tools/zarf-scan/main.cc platform/tool_posix.cc)
target_link_libraries(zarf-scan PRIVATE zarf_run zarf_scan_hash_loaded zarf_own_files zarf_console)
add_dependencies(zarf-scan zarf-digests)  # built with it: the runs of the tests load it
# The C++ library linked in: binding its symbols at each start costs more than the rest of a
# run on one small file. The module needs no C++ library of its own (plain C calls). Not in a
# sanitizer build, whose runtime wraps the shared C++ library's functions (sanitize_flag_at:
# CMakeLists.txt).
if(NOT (ZARF_SANITIZE OR ZARF_TSAN OR ZARF_FUZZ OR NOT sanitize_flag_at EQUAL -1))
  target_link_options(zarf-scan PRIVATE -static-libstdc++ -static-libgcc)
endif()

zarf_strict_warnings(zarf_rows zarf_scan_core zarf_own_files zarf_scan_hash zarf_scan_hash_loaded
                     zarf-digests zarf_run zarf-scan)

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
                               rows/row_wire_test.cc rows/droid_test.cc)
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
