# The ARJ member reader (zarf_archives_arj, the system's own decoders) and the LZH one
# (zarf_archives_lzh, over Debian's liblhasa), their unit tests and their fuzz targets.
add_library(zarf_archives_arj STATIC archives/arj.cc)
set_target_properties(zarf_archives_arj PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zarf_archives_arj PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_features(zarf_archives_arj PUBLIC cxx_std_20)

# liblhasa (Debian: liblhasa-dev), as cmake/Requirements.cmake found it.
add_library(zarf_lhasa INTERFACE IMPORTED)
target_include_directories(zarf_lhasa INTERFACE ${LHASA_INCLUDE_DIR})
target_link_libraries(zarf_lhasa INTERFACE ${LHASA_LIBRARY})
add_library(zarf_archives_lzh STATIC archives/lzh.cc)
set_target_properties(zarf_archives_lzh PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zarf_archives_lzh PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zarf_archives_lzh PRIVATE zarf_lhasa)
target_compile_features(zarf_archives_lzh PUBLIC cxx_std_20)

zarf_strict_warnings(zarf_archives_arj zarf_archives_lzh)

if(ZARF_FUZZ)
  add_executable(arj_fuzzer tests/fuzz/arj_fuzzer.cc)
  target_link_libraries(arj_fuzzer PRIVATE zarf_archives_arj)
  add_executable(lzh_fuzzer tests/fuzz/lzh_fuzzer.cc)
  target_link_libraries(lzh_fuzzer PRIVATE zarf_archives_lzh)
  foreach(target arj_fuzzer lzh_fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
  return()
endif()

if(NOT ZARF_BUILD_TESTS)
  return()
endif()

# The readers' listings and bytes against those the fixtures' READMEs record (read back by
# other tools when the fixtures were made).
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(zarf_archives_arj_lzh_tests archives/arj_test.cc archives/lzh_test.cc)
target_compile_definitions(zarf_archives_arj_lzh_tests PRIVATE
  ZARF_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(zarf_archives_arj_lzh_tests PRIVATE zarf_archives_arj zarf_archives_lzh
                                                   GTest::gtest_main)
zarf_discover_tests(zarf_archives_arj_lzh_tests)
