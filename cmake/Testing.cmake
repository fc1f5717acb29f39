# How the tests are registered with CTest. Each GoogleTest test is a CTest test of its own; one
# that skips (GTEST_SKIP, a missing outside program) shows in CTest's summary as skipped.
include(GoogleTest)
function(zarf_discover_tests target)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endfunction()
