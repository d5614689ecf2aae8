# Installs the build into a scratch DESTDIR and checks the layout: the
# program, its manual page and its documents where a Linux system keeps
# them, and nothing else. Run as: cmake -DBUILD=... -DSCRATCH=... -P
file(REMOVE_RECURSE ${SCRATCH})
set(ENV{DESTDIR} ${SCRATCH})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr/local
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB_RECURSE installed RELATIVE ${SCRATCH} ${SCRATCH}/*)
list(SORT installed)
set(expected
  usr/local/bin/mg1repair
  usr/local/share/doc/mg1repair/LICENSE
  usr/local/share/doc/mg1repair/README.txt
  usr/local/share/doc/mg1repair/changelog.gz
  usr/local/share/doc/mg1repair/copyright
  usr/local/share/man/man1/mg1repair.1.gz
  usr/local/share/systemd/user/mg1repair-watch.service)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

# The user service starts the program installed beside it, in watch mode.
set(unit ${SCRATCH}/usr/local/share/systemd/user/mg1repair-watch.service)
file(STRINGS ${unit} exec_start REGEX "^ExecStart=")
if(NOT exec_start STREQUAL "ExecStart=/usr/local/bin/mg1repair --watch")
  message(FATAL_ERROR "the service starts \"${exec_start}\"")
endif()
# systemd's own check of the unit, on a copy that names the program where
# this scratch install put it: any complaint fails.
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  file(READ ${unit} text)
  string(REPLACE "ExecStart=/usr/local/" "ExecStart=${SCRATCH}/usr/local/" text "${text}")
  file(WRITE ${SCRATCH}/verify/mg1repair-watch.service "${text}")
  execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${SCRATCH}/verify/mg1repair-watch.service
                  RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "systemd-analyze verify: ${status}\n${said}")
  endif()
else()
  message(STATUS "systemd-analyze not found: the service's syntax is not checked")
endif()
message(STATUS "installed: ${installed}")
file(REMOVE_RECURSE ${SCRATCH})
