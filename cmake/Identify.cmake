# zarf-identify, the one-token identification command of format policy registries: the library
# alone (no scanner, no libcrypto, no libarchive, no threads), linked as zarf is, so that a run
# per file costs about what a run of zarf does; and its end-to-end tests.
add_executable(zarf-identify tools/zarf-scan/identify.cc)
target_link_libraries(zarf-identify PRIVATE zarf::zarf)
get_target_property(zarf_link_options zarf LINK_OPTIONS)
if(zarf_link_options)
  target_link_options(zarf-identify PRIVATE ${zarf_link_options})
endif()
zarf_strict_warnings(zarf-identify)

if(ZARF_FUZZ OR NOT ZARF_BUILD_TESTS)
  return()
endif()
find_package(GTest REQUIRED)
add_executable(zarf_identify_e2e_tests tests/identify_e2e_test.cc)
target_compile_definitions(zarf_identify_e2e_tests PRIVATE
  ZARF_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
  ZARF_IDENTIFY_BINARY="$<TARGET_FILE:zarf-identify>")
# The answers against zarf-scan's rows, where the scanner is built.
if(TARGET zarf-scan)
  target_compile_definitions(zarf_identify_e2e_tests PRIVATE
    ZARF_SCAN_BINARY="$<TARGET_FILE:zarf-scan>")
  add_dependencies(zarf_identify_e2e_tests zarf-scan)
endif()
target_link_libraries(zarf_identify_e2e_tests PRIVATE zarf_test_util GTest::gtest_main)
add_dependencies(zarf_identify_e2e_tests zarf zarf-identify)
zarf_discover_tests(zarf_identify_e2e_tests)
