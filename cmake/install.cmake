# What `cmake --install` and the packages put where. Windows: one folder with
# the .exe, its read-me and the license (the zip). Linux: the usual layout
# (bin/, share/man/man1/, share/doc/mg1repair/), as a tarball and a .deb.
set(CPACK_PACKAGE_NAME mg1repair)
set(CPACK_PACKAGE_VENDOR "The mg1repair developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Repairs Drakmoor: Ironvale recorded games")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The packages carry the program without its debugging information.
set(CPACK_STRIP_FILES TRUE)

if(WIN32)
  # CR LF, so that every Notepad shows the lines.
  configure_file(packaging/README.txt ${PROJECT_BINARY_DIR}/README.txt NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt NEWLINE_STYLE CRLF)
  install(TARGETS mg1repair RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS mg1repair RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/README.txt LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The manual page, from its scdoc source, gzip-compressed as Debian expects
# (man reads it so everywhere). Without scdoc the build goes on without it.
find_program(SCDOC scdoc)
find_program(GZIP gzip)
if(SCDOC AND GZIP)
  set(MG1_MAN_PAGE ${PROJECT_BINARY_DIR}/mg1repair.1)
  add_custom_command(OUTPUT ${MG1_MAN_PAGE} ${MG1_MAN_PAGE}.gz
    COMMAND ${SCDOC} < ${PROJECT_SOURCE_DIR}/docs/mg1repair.1.scd > ${MG1_MAN_PAGE}
    COMMAND ${GZIP} -9 -n -c ${MG1_MAN_PAGE} > ${MG1_MAN_PAGE}.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/mg1repair.1.scd
    COMMENT "Making the manual page")
  add_custom_target(man_page ALL DEPENDS ${MG1_MAN_PAGE}.gz)
  install(FILES ${MG1_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "scdoc or gzip not found: no manual page (scripts/install-deps installs scdoc)")
endif()

set(CPACK_GENERATOR TGZ DEB)
set(CPACK_SYSTEM_NAME linux-x86_64)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The mg1repair developers <mg1repair@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Repairs Drakmoor: Ironvale recorded games\n Finds a recording's body by its marker and writes its offset into the\n first four bytes when they are 0 or wrong; nothing else is changed.")
# The .deb installs into /usr (the DEB generator's own prefix); the tarball
# keeps the same layout below its top folder.
include(CPack)
