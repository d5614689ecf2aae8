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
  usr/local/share/man/man1/mg1repair.1.gz)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()
message(STATUS "installed: ${installed}")
file(REMOVE_RECURSE ${SCRATCH})
