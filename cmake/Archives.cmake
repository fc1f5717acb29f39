# The DOS archives' member readers and decoders (zarf_archives: the standard library alone, so
# that the browser build takes it too), their tests and their fuzz targets.
add_library(zarf_archives STATIC
  archives/arc.cc
  archives/arc_methods.cc
  archives/members.cc
  archives/zoo.cc
  archives/zoo_methods.cc
  archives/zip_methods.cc
)
set_target_properties(zarf_archives PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zarf_archives PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_features(zarf_archives PUBLIC cxx_std_20)
zarf_strict_warnings(zarf_archives)

if(ZARF_FUZZ)
  foreach(target arc_fuzzer zoo_fuzzer zip_methods_fuzzer)
    add_executable(${target} tests/fuzz/${target}.cc)
    target_link_libraries(${target} PRIVATE zarf_archives)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
  return()
endif()
if(NOT ZARF_BUILD_TESTS)
  return()
endif()

# The decoders against the bytes real archivers (or the encoders beside the fixtures) wrote.
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(zarf_archives_tests archives/arc_test.cc archives/zoo_test.cc
                                   archives/zip_test.cc)
target_compile_definitions(zarf_archives_tests PRIVATE ZARF_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(zarf_archives_tests PRIVATE zarf_archives GTest::gtest_main)
zarf_discover_tests(zarf_archives_tests)
