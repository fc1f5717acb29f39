# Install rules of the tools and their documentation, the manual pages' build and an uninstall
# target. Read at the end of the top directory, so that it sees every target (zarf-scan too).
# Components: "tools" (zarf, zarf-scan, zarf-identify, manual pages, completion, docs), "dev"
# (the library, its header, CMake package and pkg-config file; cmake/Library.cmake) and "python"
# (the module); cmake/Packaging.cmake makes a Debian package of each.

# A Debian layout (prefix /usr) ships the licence as the machine-readable copyright file and a
# Debian changelog in each package's doc folder; another prefix gets the plain LICENSE.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ZARF_DEBIAN_DOCS_DEFAULT ON)
else()
  set(ZARF_DEBIAN_DOCS_DEFAULT OFF)
endif()
option(ZARF_DEBIAN_DOCS "Install the Debian copyright file and changelog instead of LICENSE"
       ${ZARF_DEBIAN_DOCS_DEFAULT})

install(TARGETS zarf zarf-identify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
set(installed_pages zarf.1 zarf-identify.1)
if(TARGET zarf-scan)
  install(TARGETS zarf-scan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  # What zarf-scan loads or starts only when a run asks for it, in its private folder.
  install(TARGETS zarf-digests LIBRARY DESTINATION ${ZARF_PRIVATE_LIBDIR} COMPONENT tools
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(TARGET zarf-walk)
    install(TARGETS zarf-walk RUNTIME DESTINATION ${ZARF_PRIVATE_LIBDIR} COMPONENT tools)
  endif()
  install(FILES completion/zarf-scan.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME zarf-scan COMPONENT tools)
  list(APPEND installed_pages zarf-scan.1)
endif()

# Manual pages: made from the scdoc sources when scdoc is there, else the prebuilt copies in man/
# are used; either way gzipped, as Debian installs them. The date they show is their own,
# fixed here, so that a build gives the same bytes as the copies.
set(ZARF_MAN_EPOCH 1797897600)  # 2026-12-22
find_program(SCDOC scdoc)
find_program(GZIP gzip REQUIRED)
set(man_pages zarf.1 zarf-scan.1 zarf-identify.1)
set(man_outputs)
foreach(page IN LISTS man_pages)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page})
  set(built ${CMAKE_CURRENT_BINARY_DIR}/man/${page})
  if(SCDOC)
    add_custom_command(
      OUTPUT ${built}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${ZARF_MAN_EPOCH}
              sh -c "\"$0\" < \"$1\" > \"$2\"" ${SCDOC} ${source}.scd ${built}
      DEPENDS ${source}.scd
      COMMENT "Making the manual page ${page}"
      VERBATIM)
  else()
    configure_file(${source} ${built} COPYONLY)
  endif()
  add_custom_command(
    OUTPUT ${built}.gz
    COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${GZIP} ${built} ${built}.gz
    DEPENDS ${built}
    VERBATIM)
  list(APPEND man_outputs ${built} ${built}.gz)
  if(page IN_LIST installed_pages)
    install(FILES ${built}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endforeach()
add_custom_target(man ALL DEPENDS ${man_outputs})

if(SCDOC)
  # Copies the pages made from the scdoc sources over the prebuilt ones in man/.
  list(TRANSFORM man_pages PREPEND ${CMAKE_CURRENT_BINARY_DIR}/man/ OUTPUT_VARIABLE built_pages)
  add_custom_target(update-man
    COMMAND ${CMAKE_COMMAND} -E copy ${built_pages} ${CMAKE_CURRENT_SOURCE_DIR}/man/
    DEPENDS man)
  # The pages made from the scdoc sources equal the prebuilt copies; when one does not,
  # `cmake --build BUILD --target update-man` brings the copies in step.
  if(ZARF_BUILD_TESTS)
    foreach(page IN LISTS man_pages)
      add_test(NAME man_${page}_current
               COMMAND ${CMAKE_COMMAND} -E compare_files ${CMAKE_CURRENT_BINARY_DIR}/man/${page}
                       ${CMAKE_CURRENT_SOURCE_DIR}/man/${page})
    endforeach()
  endif()
endif()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
if(NOT ZARF_DEBIAN_DOCS)  # else cmake/Packaging.cmake installs the Debian files
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
endif()

# CMake has no uninstall: this one removes what `cmake --install` recorded in this build folder.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST_DIR=${CMAKE_CURRENT_BINARY_DIR}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the files of the last install"
  VERBATIM)

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
