# Debian packages by CPack (cpack -G DEB, or the workflow preset "package"): one package per
# install component that has files, named as Debian names them.
#   tools  -> zarf           the tools, manual pages, completion, docs
#   dev    -> libzarf-dev    the static library, header, CMake package, zarf.pc
#   python -> python3-zarf   the Python module
# Included by cmake/Install.cmake after every install rule: the components are taken from them.

set(ZARF_PACKAGE_NAME_tools zarf)
set(ZARF_PACKAGE_NAME_dev libzarf-dev)
set(ZARF_PACKAGE_NAME_python python3-zarf)

get_cmake_property(ZARF_COMPONENTS COMPONENTS)
if(NOT ZARF_PYTHON)
  list(REMOVE_ITEM ZARF_COMPONENTS python)
endif()
foreach(component IN LISTS ZARF_COMPONENTS)
  if(NOT DEFINED ZARF_PACKAGE_NAME_${component})
    message(FATAL_ERROR "install component \"${component}\" belongs to no package; give the "
                        "install rule one of COMPONENT tools, dev or python")
  endif()
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${ZARF_PACKAGE_NAME_${component}})
endforeach()

# The package version is the project's; the changelog's latest entry must name it, and its
# signature line names the maintainer.
file(STRINGS packaging/changelog changelog_top LIMIT_COUNT 1)
file(STRINGS packaging/changelog changelog_signature REGEX "^ -- ")
list(GET changelog_signature 0 changelog_signature)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(ZARF_PACKAGE_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
if(NOT changelog_top MATCHES "^zarf \\(${ZARF_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the latest entry is not for version "
                      "${ZARF_PACKAGE_VERSION}: ${changelog_top}")
endif()
string(REGEX REPLACE "^ -- (.*>)  .*$" "\\1" CPACK_PACKAGE_CONTACT "${changelog_signature}")

# In a Debian layout each package carries the copyright file and the changelog in its own doc
# folder (in place of LICENSE).
if(ZARF_DEBIAN_DOCS)
  set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
  add_custom_command(
    OUTPUT ${changelog}
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${GZIP}
            ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog ${changelog}
    DEPENDS packaging/changelog
    VERBATIM)
  add_custom_target(debian-changelog ALL DEPENDS ${changelog})
  foreach(component IN LISTS ZARF_COMPONENTS)
    install(FILES packaging/copyright ${changelog}
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ZARF_PACKAGE_NAME_${component}}
            COMPONENT ${component})
  endforeach()
  install(FILES packaging/zarf.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME zarf COMPONENT tools)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarf)
set(CPACK_PACKAGE_VENDOR "the ZARF developers")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZARF_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The files go where this build was configured to install them.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Checked when cpack runs: a package wants the Debian layout.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/PackagingCheck.cmake)

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "identify the archiver that made a file, DOS archives included
ZARF tells which archiver made a file: 48 archive types, most of them from the
DOS era (ARJ, LZH, ZIP, ARC, ZOO, HA, RAR and many rarer ones), also when the
archive sits behind the load image of a DOS EXE file (a self-extracting
archive). For a plain DOS EXE file it names the EXE compressor or protector
that packed it (PKLITE, LZEXE, DIET, WWPACK and others).

zarf reports in German and ends with an exit code that encodes the type, so
that scripts can act on it.")
if(TARGET zarf-scan)
  string(APPEND CPACK_DEBIAN_TOOLS_DESCRIPTION "

zarf-scan classifies whole collections in parallel and writes the results as
tab-separated values, CSV or JSON Lines.")
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION "archive type identification library (development files)
The ZARF library identifies the archiver that made a file: 48 archive types,
most of them from the DOS era, also behind the load image of a DOS EXE file,
and the EXE compressor or protector of a plain DOS EXE file. It answers with
the same type names, unpacker hints and exit codes as the zarf tool.

This package holds the static library, its C++ header, the CMake package
(find_package(zarf)) and the pkg-config file.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION "archive type identification for Python 3
The zarf module identifies the archiver that made a file, or a collection of
files, with the ZARF library: 48 archive types, most of them from the DOS
era, also behind the load image of a DOS EXE file.")
# dpkg-shlibdeps finds the C and C++ libraries; the module is built for one Python version.
if(Python3_VERSION_MAJOR AND Python3_VERSION_MINOR)
  set(built_for ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  math(EXPR next_minor "${Python3_VERSION_MINOR} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${built_for}), python3 (<< ${Python3_VERSION_MAJOR}.${next_minor})")
endif()
# zarf.dask runs on a Dask cluster and gives pandas frames; the rest of the module needs neither.
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-distributed, python3-pandas")

include(CPack)
