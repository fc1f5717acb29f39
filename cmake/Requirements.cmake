# What the build takes from the system, looked for in one place, so that a configure run names
# every missing Debian package at once (deps/packages lists them by purpose), and the options
# that leave out the parts needing them. The core (zarf and the library) needs only the compiler.
include(CMakeDependentOption)
option(ZARF_SCAN "Build zarf-scan, the collection scanner (CLI11, libcrypto, zlib)" ON)
cmake_dependent_option(ZARF_INSIDE "Build zarf-scan --inside, the walk in containers (libarchive)"
                       ON "ZARF_SCAN" OFF)
cmake_dependent_option(ZARF_PYTHON "Build the Python package zarf (pybind11; needs ZARF_SCAN)" OFF
                       "ZARF_SCAN" OFF)
# Debian's interpreter, whose site packages hold pybind11, dask and pytest; another python3
# may come first on PATH.
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the module is built for")

set(zarf_missing)  # "package|what needs it|the option that leaves it out"
macro(zarf_need found package what option)
  if(NOT ${found})
    list(APPEND zarf_missing "${package}|${what}|${option}")
  endif()
endmacro()

if(ZARF_SCAN)
  find_package(CLI11 CONFIG QUIET)
  zarf_need(CLI11_FOUND libcli11-dev "CLI11, the argument parser of zarf-scan" "-DZARF_SCAN=OFF")
  find_package(OpenSSL QUIET COMPONENTS Crypto)
  zarf_need(OPENSSL_CRYPTO_LIBRARY libssl-dev "OpenSSL's libcrypto, the digests of zarf-scan --hash"
            "-DZARF_SCAN=OFF")
  find_package(ZLIB QUIET)
  zarf_need(ZLIB_FOUND zlib1g-dev "zlib, the CRC-32 of zarf-scan --hash" "-DZARF_SCAN=OFF")
endif()
if(ZARF_INSIDE)
  find_package(LibArchive 3 QUIET)
  zarf_need(LibArchive_FOUND libarchive-dev "libarchive, for zarf-scan --inside"
            "-DZARF_INSIDE=OFF")
  # Found without pkg-config, which the build packages do not bring.
  find_path(LHASA_INCLUDE_DIR lha_reader.h PATH_SUFFIXES liblhasa-1.0)
  find_library(LHASA_LIBRARY lhasa)
  if(LHASA_INCLUDE_DIR AND LHASA_LIBRARY)
    set(LHASA_FOUND TRUE)
  endif()
  zarf_need(LHASA_FOUND liblhasa-dev "liblhasa, the LZH member reader of zarf-scan --inside"
            "-DZARF_INSIDE=OFF")
endif()
if(ZARF_PYTHON)
  find_package(Python3 QUIET COMPONENTS Interpreter Development.Module)
  zarf_need(Python3_FOUND python3-dev "the Python headers, for the Python package"
            "-DZARF_PYTHON=OFF")
  find_package(pybind11 2.6 CONFIG QUIET)
  zarf_need(pybind11_FOUND pybind11-dev "pybind11, for the Python package" "-DZARF_PYTHON=OFF")
  if(ZARF_BUILD_TESTS AND NOT ZARF_FUZZ)
    execute_process(COMMAND ${Python3_EXECUTABLE} -c "import pytest" RESULT_VARIABLE pytest_status
                    OUTPUT_QUIET ERROR_QUIET)
    set(pytest_found NO)
    if(pytest_status EQUAL 0)
      set(pytest_found YES)
    endif()
    zarf_need(pytest_found python3-pytest "pytest, which runs the Python package's tests"
              "-DZARF_PYTHON=OFF or -DZARF_BUILD_TESTS=OFF")
  endif()
endif()
if(ZARF_BUILD_TESTS AND NOT ZARF_FUZZ)
  find_package(GTest QUIET)
  zarf_need(GTest_FOUND libgtest-dev "GoogleTest, for the tests" "-DZARF_BUILD_TESTS=OFF")
endif()
if(ZARF_SCAN AND (ZARF_BUILD_TESTS OR ZARF_FUZZ))
  find_package(nlohmann_json 3 QUIET)
  zarf_need(nlohmann_json_FOUND nlohmann-json3-dev
            "nlohmann-json, which reads the scanner's JSON back in the tests"
            "-DZARF_BUILD_TESTS=OFF")
endif()

if(zarf_missing)
  set(packages)
  set(details)
  foreach(item IN LISTS zarf_missing)
    string(REPLACE "|" ";" item "${item}")
    list(GET item 0 package)
    list(GET item 1 what)
    list(GET item 2 option)
    list(APPEND packages ${package})
    string(APPEND details "  ${package}: ${what} (${option} leaves it out)\n")
  endforeach()
  list(JOIN packages " " packages)
  message(FATAL_ERROR
    "Debian packages missing for this build: ${packages}\n"
    "Install them as root:\n"
    "  apt-get install --no-install-recommends ${packages}\n"
    "(deps/install PURPOSE installs those of a purpose of deps/packages: build, tests, ...),\n"
    "or leave out what needs them:\n${details}")
endif()

# What this build makes, and what it leaves out.
set(zarf_in "zarf and the library")
set(zarf_out)
foreach(part "ZARF_SCAN|zarf-scan" "ZARF_INSIDE|zarf-scan --inside"
             "ZARF_PYTHON|the Python package" "ZARF_BUILD_TESTS|the tests")
  string(REPLACE "|" ";" part "${part}")
  list(GET part 0 option)
  list(GET part 1 name)
  if(${option})
    string(APPEND zarf_in ", ${name} (${option})")
  else()
    list(APPEND zarf_out "${name} (${option})")
  endif()
endforeach()
list(JOIN zarf_out ", " zarf_out)
if(zarf_out STREQUAL "")
  set(zarf_out "nothing")
endif()
message(STATUS "zarf: building ${zarf_in}; leaving out ${zarf_out}")
