# Makes both packages' read-mes from README.md and checks that each speaks
# of its own platform, and both of the same use and outcomes.
# Run as: cmake -DSOURCE_DIR=... -DSCRATCH=... -P
set(faults "")
foreach(platform linux windows)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${SOURCE_DIR}/README.md -DPLATFORM=${platform}
                          -DVERSION=0.0.0 -DOUTPUT=${SCRATCH}/README-${platform}.txt
                          -P ${SOURCE_DIR}/cmake/make-readme.cmake
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "make-readme.cmake failed for ${platform}")
  endif()
  file(READ ${SCRATCH}/README-${platform}.txt ${platform})
  # Line ends, seen in the bytes (reading as text takes CR LF for LF).
  file(READ ${SCRATCH}/README-${platform}.txt hex HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(lf ${bytes})
  list(FILTER lf INCLUDE REGEX "0a")
  list(FILTER bytes INCLUDE REGEX "0d")
  list(LENGTH lf ${platform}_lf)
  list(LENGTH bytes ${platform}_cr)
endforeach()

# Each list: text that must be there; a "!" before it: text that must not.
set(linux_wants "mg1repair 0.0.0 for Linux\n" "run mg1repair in a terminal" "WINEPREFIX"
    "Steam (Proton)" "Lutris" "Heroic" "Bottles" "Steam Deck" "-C ~/.local --strip-components=1"
    "~/.local/share/man/man1" "!mg1repair.exe" "!`" "!<!--")
set(windows_wants "mg1repair 0.0.0 for Windows\n" "dropped on mg1repair.exe" "double-click"
    "registry entries" "!WINEPREFIX" "!~/.local" "!Steam Deck" "!`" "!<!--")
set(both_want "  mg1repair -n ...          --check" "  cannot write file  needed a repair"
    "  scan error         no marker" "status is 0; 1 when --check")
foreach(platform linux windows)
  foreach(want IN LISTS ${platform}_wants both_want)
    string(REGEX REPLACE "^!" "" text "${want}")
    string(FIND "${${platform}}" "${text}" at)
    if(want MATCHES "^!" AND NOT at EQUAL -1)
      string(APPEND faults "${platform} read-me has \"${text}\"\n")
    elseif(NOT want MATCHES "^!" AND at EQUAL -1)
      string(APPEND faults "${platform} read-me lacks \"${text}\"\n")
    endif()
  endforeach()
endforeach()
if(NOT linux_cr EQUAL 0)
  string(APPEND faults "linux read-me has CR characters\n")
endif()
if(NOT windows_cr EQUAL windows_lf)
  string(APPEND faults "windows read-me: ${windows_lf} line ends, ${windows_cr} of them CR LF\n")
endif()
if(faults)
  message(FATAL_ERROR "${faults}")
endif()
