# The FUSE file system the short-read tests mount (tests/fuse/short_read_fs.c), built only where
# libfuse3 is found (Debian: libfuse3-dev); without it those tests skip and say why.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
if(FUSE3_FOUND)
  add_executable(short_read_fs tests/fuse/short_read_fs.c)
  target_link_libraries(short_read_fs PRIVATE PkgConfig::FUSE3)
  target_compile_definitions(zarf_e2e_tests PRIVATE
                             ZARF_SHORT_READ_FS="$<TARGET_FILE:short_read_fs>")
  add_dependencies(zarf_e2e_tests short_read_fs)
  # The scanner on the same file system, where it is built.
  if(TARGET zarf-scan)
    target_compile_definitions(zarf_e2e_tests PRIVATE ZARF_SCAN_BINARY="$<TARGET_FILE:zarf-scan>")
    add_dependencies(zarf_e2e_tests zarf-scan)
  endif()
  # And the Python package, where it is built without a sanitizer (which its interpreter lacks).
  if(TARGET zarf_python AND NOT ZARF_SANITIZE AND NOT ZARF_TSAN)
    target_compile_definitions(zarf_e2e_tests PRIVATE ZARF_PYTHON="${Python3_EXECUTABLE}"
                               ZARF_PYTHON_DIR="${ZARF_PYTHON_BUILD_DIR}")
    add_dependencies(zarf_e2e_tests zarf_python)
  endif()
else()
  message(STATUS "zarf: libfuse3 not found, the short-read tests will skip")
endif()
# The hashing tests there run zarf-scan on the mount too.
if(FUSE3_FOUND AND TARGET zarf-scan)
  target_compile_definitions(zarf_e2e_tests PRIVATE ZARF_SCAN_BINARY="$<TARGET_FILE:zarf-scan>")
  add_dependencies(zarf_e2e_tests zarf-scan)
endif()
