# The Python package `zarf` (python/): the pybind11 extension zarf._zarf on the library and the
# scanner core, its pure-Python parts, the pytest tests, and its install in the "python" component.
# The option ZARF_PYTHON and the interpreter (Debian's) are set in cmake/Requirements.cmake.
if(NOT ZARF_PYTHON)
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Module)
find_package(pybind11 2.6 CONFIG REQUIRED)

# The package in the build tree, laid out as installed, so that tests import it from there.
set(ZARF_PYTHON_BUILD_DIR ${CMAKE_BINARY_DIR}/python)
# NO_EXTRAS: no link-time optimisation, which would cover this one file only (the library is built
# without it), and no strip, as for the other targets.
pybind11_add_module(zarf_python MODULE NO_EXTRAS python/module.cc python/columns.cc
                    python/scan_setup.cc)
target_include_directories(zarf_python PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(zarf_python PRIVATE libzarf zarf_run zarf_scan_hash)
zarf_strict_warnings(zarf_python)
set_target_properties(zarf_python PROPERTIES OUTPUT_NAME _zarf
                                             LIBRARY_OUTPUT_DIRECTORY ${ZARF_PYTHON_BUILD_DIR}/zarf)

set(ZARF_PYTHON_SOURCES __init__.py __main__.py dask.py _zarf.pyi py.typed)
set(copied)
foreach(file ${ZARF_PYTHON_SOURCES})
  add_custom_command(OUTPUT ${ZARF_PYTHON_BUILD_DIR}/zarf/${file}
                     COMMAND ${CMAKE_COMMAND} -E copy python/zarf/${file}
                             ${ZARF_PYTHON_BUILD_DIR}/zarf/${file}
                     WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                     DEPENDS python/zarf/${file})
  list(APPEND copied ${ZARF_PYTHON_BUILD_DIR}/zarf/${file})
endforeach()
add_custom_target(zarf_python_files ALL DEPENDS ${copied})
add_dependencies(zarf_python zarf_python_files)

# Where Debian's interpreter looks: lib/python3/dist-packages under /usr (Debian's own
# packages), lib/python3.X/dist-packages under any other prefix (/usr/local and the like).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(default_dir lib/python3/dist-packages)
else()
  set(default_dir lib/python${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}/dist-packages)
endif()
set(ZARF_PYTHON_INSTALL_DIR ${default_dir} CACHE STRING
    "Where the package zarf is installed, relative to the prefix")
install(TARGETS zarf_python LIBRARY DESTINATION ${ZARF_PYTHON_INSTALL_DIR}/zarf COMPONENT python)
list(TRANSFORM ZARF_PYTHON_SOURCES PREPEND python/zarf/ OUTPUT_VARIABLE installed)
install(FILES ${installed} DESTINATION ${ZARF_PYTHON_INSTALL_DIR}/zarf COMPONENT python)

# The pytest tests: the module against the binaries, the scan, a Dask cluster, an install.
if(ZARF_BUILD_TESTS)
  set(environment
      PYTHONPATH=${ZARF_PYTHON_BUILD_DIR} PYTHONDONTWRITEBYTECODE=1
      ZARF_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} ZARF_BUILD_DIR=${CMAKE_BINARY_DIR}
      ZARF_BINARY=$<TARGET_FILE:zarf> ZARF_SCAN_BINARY=$<TARGET_FILE:zarf-scan>
      ZARF_PYTHON_INSTALL_DIR=${ZARF_PYTHON_INSTALL_DIR} ZARF_SKIP_STATUS=77)
  set(suites module scan dask main install)
  if(ZARF_SANITIZE OR ZARF_TSAN)
    # A sanitized module in Debian's interpreter, which is not: the runtime goes first, preloaded,
    # and the C++ library with it, whose functions the runtime wraps (__cxa_throw) as it starts.
    # Python keeps its objects to the end, so leaks are not looked for. The module's own suites
    # only: the Dask cluster and the install add nothing the sanitizers see.
    if(ZARF_TSAN)
      set(runtime libtsan.so)
    else()
      set(runtime libasan.so)
      list(APPEND environment ASAN_OPTIONS=detect_leaks=0:abort_on_error=1)
    endif()
    set(preload)
    foreach(library ${runtime} libstdc++.so)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND preload ${path})
    endforeach()
    list(JOIN preload : preload)
    list(APPEND environment LD_PRELOAD=${preload})
    set(suites module scan)
  endif()
  # -rs: the reason of each skip in the output; a run with a skip ends with 77 (conftest.py).
  foreach(suite ${suites})
    add_test(NAME python_${suite}
             COMMAND ${Python3_EXECUTABLE} -m pytest -q -rs -p no:cacheprovider
                     ${CMAKE_CURRENT_SOURCE_DIR}/python/tests/test_${suite}.py)
    set_tests_properties(python_${suite} PROPERTIES ENVIRONMENT "${environment}"
                                                    SKIP_RETURN_CODE 77)
  endforeach()
endif()
