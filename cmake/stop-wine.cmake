# Ends the Wine server of each prefix the tests ran the Windows build in
# (BUILD/wineprefix, BUILD/wineprefix-*), and with it the programs Wine
# keeps running beside it (winedevice.exe and the like): scripts/wine-run
# keeps a server a minute for the next run, and a test run leaves no process
# of its own behind. The cleanup of the tests' fixture `wine`.
#   cmake -DBUILD=FOLDER -P stop-wine.cmake
file(GLOB prefixes LIST_DIRECTORIES true ${BUILD}/wineprefix ${BUILD}/wineprefix-*)
foreach(prefix IN LISTS prefixes)
  if(NOT IS_DIRECTORY ${prefix})
    continue()
  endif()
  set(ENV{WINEPREFIX} ${prefix})
  # -k fails where no server runs: nothing to end.
  execute_process(COMMAND wineserver -k OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
  # -w returns once the server has ended.
  execute_process(COMMAND wineserver -w RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET
    TIMEOUT 30)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "the Wine server of ${prefix} did not end: ${status}")
  endif()
endforeach()
