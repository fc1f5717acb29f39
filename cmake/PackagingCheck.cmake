# Read by cpack before it makes packages: a Debian package needs a build configured for the
# prefix /usr, so that the paths in the installed files are the packaged ones.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "a Debian package wants a build configured with -DCMAKE_INSTALL_PREFIX=/usr "
                      "(the preset \"package\" has it); this one installs to "
                      "${CPACK_PACKAGING_INSTALL_PREFIX}")
endif()
