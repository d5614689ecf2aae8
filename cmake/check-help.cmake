# Every program and script of the project answers --help (status 0, a line
# "Usage: ..." first on standard output) and refuses an unknown option (a
# status other than 0, "unknown option" on standard error, nothing on
# standard output), so that a mistyped option never runs, nor is taken for
# a folder to write into.
#   cmake -DPROGRAMS="A;B;..." [-DRUNNER=PROGRAM] -P check-help.cmake
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${RUNNER} ${program} --help
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^Usage: ")
    message(SEND_ERROR "${program} --help: status ${status}, output:\n${out}${err}")
  endif()
  execute_process(COMMAND ${RUNNER} ${program} --frobnicate
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0 OR NOT out STREQUAL "" OR NOT err MATCHES "unknown option")
    message(SEND_ERROR "${program} --frobnicate: status ${status}, output:\n${out}${err}")
  endif()
endforeach()
