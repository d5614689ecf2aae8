# Install-time part of the Linux install: the user service for watch mode,
# with an ExecStart that names the program where this install puts it. The
# .deb installs into /usr (unit in lib/systemd/user/); the tarball, meant
# to be extracted into ~/.local, and any other prefix get the unit in
# share/systemd/user/, which systemd also searches. MG1_SERVICE_TEMPLATE
# names the unit's source.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(unit_dir lib/systemd/user)
  set(MG1_WATCH_PROGRAM /usr/bin/mg1repair)
elseif(CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/[^/]+/TGZ/")
  # The tarball, which CPack installs into its own staging folder: its
  # folders go below ~/.local.
  set(unit_dir share/systemd/user)
  set(MG1_WATCH_PROGRAM "%h/.local/bin/mg1repair")
else()
  set(unit_dir share/systemd/user)
  set(MG1_WATCH_PROGRAM "${CMAKE_INSTALL_PREFIX}/bin/mg1repair")
endif()
set(unit "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${unit_dir}/mg1repair-watch.service")
configure_file(${MG1_SERVICE_TEMPLATE} ${unit} @ONLY)
message(STATUS "Installing: ${unit}")
