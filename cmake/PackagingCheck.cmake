# Read by cpack before it makes packages. A Debian package wants a build configured for the
# prefix /usr, so that the paths in the installed files are the packaged ones, and its Depends
# from dpkg-shlibdeps (which needs file to find the binaries): a package without them installs
# where its libraries are missing.
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
    message(FATAL_ERROR "a Debian package wants a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                        "(the preset \"package\" has it); this one installs to "
                        "${CPACK_PACKAGING_INSTALL_PREFIX}")
  endif()
  find_program(ZARF_DPKG_SHLIBDEPS dpkg-shlibdeps)
  find_program(ZARF_FILE file)
  set(missing)
  if(NOT ZARF_DPKG_SHLIBDEPS)
    list(APPEND missing dpkg-dev)
  endif()
  if(NOT ZARF_FILE)
    list(APPEND missing file)
  endif()
  if(missing)
    list(JOIN missing " " missing)
    message(FATAL_ERROR "no Debian packages made: without dpkg-shlibdeps and file they would have "
                        "no Depends. Install them as root: apt-get install --no-install-recommends "
                        "${missing} (or deps/install package)")
  endif()
endif()
