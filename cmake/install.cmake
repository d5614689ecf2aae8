# What `cmake --install` and the packages put where. Windows: one folder with
# the .exe, its read-me and the license (the zip). Linux: the usual layout
# (bin/, share/man/man1/, share/doc/mg1repair/), as a tarball and a .deb;
# the tarball unpacked into ~/.local works as it is. Files for both go in no
# component; files only the .deb carries in the `deb` component (installed
# only by CPack); files only the tarball and `cmake --install` carry in the
# `tarball` component (for paths the .deb puts elsewhere).
set(CPACK_PACKAGE_NAME mg1repair)
set(CPACK_PACKAGE_VENDOR "The mg1repair developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "repair Drakmoor: Ironvale recorded games")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The packages carry the program without its debugging information.
set(CPACK_STRIP_FILES TRUE)

# The read-me for the platform's players, made from README.md.
set(MG1_README ${PROJECT_BINARY_DIR}/README.txt)
string(TOLOWER ${CMAKE_SYSTEM_NAME} MG1_README_PLATFORM)
add_custom_command(OUTPUT ${MG1_README}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/README.md -DPLATFORM=${MG1_README_PLATFORM}
          -DVERSION=${PROJECT_VERSION} -DOUTPUT=${MG1_README}
          -P ${PROJECT_SOURCE_DIR}/cmake/make-readme.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/make-readme.cmake
          ${PROJECT_SOURCE_DIR}/cmake/text-lines.cmake
  COMMENT "Making the read-me" VERBATIM)
add_custom_target(readme ALL DEPENDS ${MG1_README})

if(WIN32)
  # CR LF, so that every Notepad shows the lines.
  configure_file(LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt NEWLINE_STYLE CRLF)
  install(TARGETS mg1repair mg1repair-tray RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS mg1repair RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${MG1_README} LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The program carries the libraries it was linked with: their licences are in
# `copyright` (Debian's machine-readable form), beside the changelog.
set(MG1_MAINTAINER "The mg1repair developers <mg1repair@users.noreply.invalid>")
set(MG1_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${MG1_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/CHANGELOG.md -DVERSION=${PROJECT_VERSION}
          -DMAINTAINER=${MG1_MAINTAINER} -DOUTPUT=${PROJECT_BINARY_DIR}/changelog
          -P ${PROJECT_SOURCE_DIR}/cmake/make-debian-changelog.cmake
  COMMAND gzip -9 -n -f ${PROJECT_BINARY_DIR}/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/cmake/make-debian-changelog.cmake
          ${PROJECT_SOURCE_DIR}/cmake/text-lines.cmake
  COMMENT "Making the changelog in Debian's form" VERBATIM)
add_custom_target(changelog ALL DEPENDS ${MG1_CHANGELOG})
install(FILES packaging/linux/copyright ${MG1_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/linux/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME mg1repair COMPONENT deb EXCLUDE_FROM_ALL)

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

# The user service that runs watch mode; where it goes and the program it
# names depend on the install's prefix, known only when installing.
install(CODE "set(MG1_SERVICE_TEMPLATE \"${PROJECT_SOURCE_DIR}/packaging/linux/mg1repair-watch.service.in\")")
install(SCRIPT cmake/install-watch-service.cmake)

set(CPACK_GENERATOR TGZ DEB)
set(CPACK_SYSTEM_NAME linux-x86_64)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MG1_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# A static program depends on nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PACKAGE_DESCRIPTION
  "The recorded games (*.mg1) of Drakmoor: Ironvale cannot be replayed when the
body offset in their first four bytes is 0 or points at the wrong place.
mg1repair finds the body by its 8-byte marker and writes the marker's offset
into those four bytes; nothing else in a file is ever changed. It repairs a
folder or single recordings named on the command line, or finds the game's
save folder in Wine prefixes (Steam's Proton, Lutris, Heroic, Bottles and
others) from a menu.")
# The .deb is one package of what has no component ("Unspecified") and the
# `deb` component; the tarball is made whole, without the EXCLUDE_FROM_ALL
# `deb` component.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)
# The .deb installs into /usr (the DEB generator's own prefix); the tarball
# keeps the same layout below its top folder.
include(CPack)
