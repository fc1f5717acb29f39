# Installs the library zarf::zarf: the archive, the public headers, a CMake package
# (find_package(zarf)) and a pkg-config file (zarf.pc), all in the "dev" component.
include(CMakePackageConfigHelpers)

set(ZARF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarf)

install(TARGETS libzarf EXPORT zarfTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES include/zarf/zarf.h ${CMAKE_CURRENT_BINARY_DIR}/include/zarf/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zarf COMPONENT dev)
install(EXPORT zarfTargets NAMESPACE zarf:: DESTINATION ${ZARF_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(cmake/zarfConfig.cmake.in
                              ${CMAKE_CURRENT_BINARY_DIR}/zarfConfig.cmake
                              INSTALL_DESTINATION ${ZARF_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/zarfConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zarfConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/zarfConfigVersion.cmake
        DESTINATION ${ZARF_CMAKE_DIR} COMPONENT dev)

# The pkg-config file finds its prefix from where it lies, so an install with --prefix works too.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZARF_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" up "${up}")
  set(ZARF_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZARF_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ZARF_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/zarf.pc.in ${CMAKE_CURRENT_BINARY_DIR}/zarf.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/zarf.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
