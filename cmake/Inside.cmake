# The walk inside disc images and archives (zarf_inside, over Debian's libarchive), its tests
# and its fuzz target.
find_package(LibArchive 3 REQUIRED)

# The scanner's side of the walk helpers' pool needs neither libarchive nor libseccomp: the
# helpers are the program zarf-walk, so that a scan without --inside loads neither.
add_library(zarf_walk_pool STATIC walk/walk_pool.cc platform/helper_posix.cc)
set_target_properties(zarf_walk_pool PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zarf_walk_pool PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zarf_walk_pool PUBLIC zarf_scan_core)
add_library(zarf_inside STATIC
  walk/inside.cc
  walk/walk_helper.cc
  walk/libarchive_reader.cc
  walk/dos_readers.cc
  platform/locale_posix.cc
  platform/confine_posix.cc
)
target_include_directories(zarf_inside PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zarf_inside PUBLIC zarf_walk_pool zarf_scan_hash
                                  PRIVATE LibArchive::LibArchive zarf_archives zarf_archives_arj
                                          zarf_archives_lzh)
target_compile_definitions(zarf_inside PRIVATE ZARF_HAVE_LHASA)
# The walk helpers keep to their descriptors under seccomp where libseccomp is there (Debian:
# libseccomp-dev); without it they run under their resource limits alone.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(SECCOMP QUIET IMPORTED_TARGET libseccomp)
endif()
if(SECCOMP_FOUND)
  target_link_libraries(zarf_inside PRIVATE PkgConfig::SECCOMP)
  target_compile_definitions(zarf_inside PRIVATE ZARF_HAVE_SECCOMP)
endif()
# zarf-scan --inside: the pool in zarf-scan, the walk in its helper zarf-walk.
add_executable(zarf-walk tools/zarf-walk/main.cc)
target_link_libraries(zarf-walk PRIVATE zarf_inside zarf_console)
target_link_libraries(zarf-scan PRIVATE zarf_walk_pool)
target_compile_definitions(zarf-scan PRIVATE ZARF_INSIDE)
add_dependencies(zarf-scan zarf-walk)  # built with it: the runs of the tests start it
# The Python package's --inside: its scans start zarf-walk, beside the module, to walk a
# container, as zarf-scan does.
if(TARGET zarf_python)
  target_link_libraries(zarf_python PRIVATE zarf_walk_pool)
  target_compile_definitions(zarf_python PRIVATE ZARF_INSIDE)
  add_custom_command(TARGET zarf-walk POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:zarf-walk>
                             ${ZARF_PYTHON_BUILD_DIR}/zarf/zarf-walk)
  add_dependencies(zarf_python zarf-walk)
  install(TARGETS zarf-walk RUNTIME DESTINATION ${ZARF_PYTHON_INSTALL_DIR}/zarf COMPONENT python)
endif()
zarf_strict_warnings(zarf_walk_pool zarf_inside zarf-walk)

if(ZARF_FUZZ)
  add_executable(inside_fuzzer tests/fuzz/inside_fuzzer.cc)
  target_link_libraries(inside_fuzzer PRIVATE zarf_inside)
  target_link_options(inside_fuzzer PRIVATE -fsanitize=fuzzer)
  return()
endif()

if(NOT ZARF_BUILD_TESTS)
  return()
endif()

# The fixtures are made at test time by real archivers (genisoimage, zip, tar, 7z), and each
# member's row is checked against the built zarf run on the member extracted by another tool.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(zarf_inside_tests
  scan/forward_pass_test.cc
  walk/inside_test.cc
  walk/walk_pool_test.cc
)
# A helper that floods its socket, for the scanner's side of the pool.
add_executable(walk_flood_helper tests/walk_flood_helper.cc)
target_link_libraries(walk_flood_helper PRIVATE zarf_inside)
target_compile_definitions(zarf_inside_tests PRIVATE ZARF_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
  ZARF_SCAN_BINARY="$<TARGET_FILE:zarf-scan>" ZARF_WALK_BINARY="$<TARGET_FILE:zarf-walk>"
  ZARF_FLOOD_HELPER="$<TARGET_FILE:walk_flood_helper>")
target_link_libraries(zarf_inside_tests PRIVATE zarf_inside zarf_test_util GTest::gtest_main)
add_dependencies(zarf_inside_tests zarf zarf-scan walk_flood_helper)
zarf_discover_tests(zarf_inside_tests)

# The built zarf-scan --inside: its exact lines, fields and exit codes.
add_executable(zarf_inside_e2e_tests tests/inside_e2e_test.cc)
target_compile_definitions(zarf_inside_e2e_tests PRIVATE
  ZARF_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}" ZARF_SCAN_BINARY="$<TARGET_FILE:zarf-scan>")
target_link_libraries(zarf_inside_e2e_tests PRIVATE zarf_test_util nlohmann_json::nlohmann_json
                                             GTest::gtest_main)
add_dependencies(zarf_inside_e2e_tests zarf-scan)
zarf_discover_tests(zarf_inside_e2e_tests)
