# The collection scanner: its core (walk, batches, ordered rows; no printing), which the
# zarf-scan tool and the Python module link, and their tests.
add_library(zarf_scan_core STATIC scan/scan.cc)
set_target_properties(zarf_scan_core PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(zarf_scan_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(zarf_scan_core PUBLIC zarf::zarf Threads::Threads)
if(ZARF_STRICT_WARNINGS)
  target_compile_options(zarf_scan_core PRIVATE -Wshadow -Wconversion -Wsign-conversion)
endif()

if(ZARF_FUZZ)
  return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(zarf_scan_tests scan/scan_test.cc)
target_link_libraries(zarf_scan_tests PRIVATE zarf_scan_core zarf_test_util GTest::gtest_main)
gtest_discover_tests(zarf_scan_tests DISCOVERY_TIMEOUT 60)
