# Checks that the Linux release program stands alone on any x86_64 Linux: a
# position-independent executable (type DYN) with no program interpreter and
# no shared library needed, hardened (read-only relocations, bound at once),
# that it asks the system's name services nothing (a static C library would
# load the host's NSS modules for that, which need their own C library), and
# that it runs. And that the hardening README claims is in the program's own
# code: the stack protector and _FORTIFY_SOURCE, as calls from functions of
# LIBRARY (the program's own code) to __stack_chk_fail and to checked
# functions (__*_chk). The C library, linked in, brings __stack_chk_fail
# along whatever the program's flags, so the symbol alone shows nothing.
# Stack clash protection leaves no symbol and no mark in the ELF headers
# (its probes look like any store); for it, COMPILE_OPTIONS, the program's
# compile options, must name -fstack-clash-protection.
# Run as: cmake -DREADELF=... -DNM=... -DOBJDUMP=... -DPROGRAM=...
#               -DLIBRARY=... "-DCOMPILE_OPTIONS=..." -P
execute_process(COMMAND ${READELF} --file-header --program-headers --dynamic ${PROGRAM}
                RESULT_VARIABLE status OUTPUT_VARIABLE elf ERROR_VARIABLE elf_errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf failed: ${elf_errors}")
endif()

set(faults "")
if(NOT elf MATCHES "Type: +DYN ")
  string(APPEND faults "not a position-independent executable (type DYN)\n")
endif()
if(elf MATCHES "INTERP")
  string(APPEND faults "names a program interpreter (INTERP): it needs the system's loader\n")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${elf}")
if(needed)
  string(APPEND faults "needs shared libraries: ${needed}\n")
endif()
if(NOT elf MATCHES "GNU_RELRO")
  string(APPEND faults "no read-only relocations (GNU_RELRO)\n")
endif()
if(NOT elf MATCHES "BIND_NOW")
  string(APPEND faults "not bound at once (BIND_NOW)\n")
endif()

# The build tree's program keeps its symbols (the packages strip theirs).
execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
string(REGEX MATCHALL
  " [TtWw] (getpw(nam|uid|ent)(_r)?|getgr(nam|gid|ent)(_r)?|getaddrinfo|gethostbyname2?(_r)?|getspnam(_r)?|initgroups|__nss_[a-z_]*)\n"
  nss "${symbols}")
if(NOT status EQUAL 0 OR NOT symbols MATCHES " T main\n")
  string(APPEND faults "no symbols to check for name service look-ups\n")
elseif(nss)
  string(REPLACE "\n" "" nss "${nss}")
  string(APPEND faults "uses the name services:${nss}\n")
endif()

# Which functions call __stack_chk_fail, and which call a checked function.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${PROGRAM}
                COMMAND grep -E "^[0-9a-f]+ <|call.*<_+[a-z0-9_]+_(chk|chk_fail|chk_fail_local)>"
                OUTPUT_VARIABLE calls RESULT_VARIABLE status)
execute_process(COMMAND ${NM} --defined-only ${LIBRARY} OUTPUT_VARIABLE own)
string(REPLACE "\n" ";" calls "${calls}")
set(function "")
set(protected 0)
set(fortified 0)
set(checked_calls "")
foreach(line IN LISTS calls)
  if(line MATCHES "^[0-9a-f]+ <([^>]+)>:$")
    set(function "${CMAKE_MATCH_1}")
    string(FIND "${own}" " ${function}\n" at)
    set(is_own NO)
    if(at GREATER -1)
      set(is_own YES)
    endif()
  elseif(is_own AND line MATCHES "<__stack_chk_fail(_local)?>")
    math(EXPR protected "${protected} + 1")
  elseif(is_own AND line MATCHES "<_+([a-z0-9_]+_chk)>")
    math(EXPR fortified "${fortified} + 1")
    list(APPEND checked_calls ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT status EQUAL 0 OR own STREQUAL "")
  string(APPEND faults "no disassembly or symbols to check the hardening with\n")
else()
  if(protected EQUAL 0)
    string(APPEND faults "no function of its own calls __stack_chk_fail: "
                         "built without the stack protector (-fstack-protector-strong)\n")
  endif()
  if(fortified EQUAL 0)
    string(APPEND faults "no function of its own calls a checked function (__*_chk): "
                         "built without _FORTIFY_SOURCE\n")
  endif()
endif()
# Only where the caller knows the options (the tests' check of the build
# tree's program); the release's program is built from the same lists.
if(DEFINED COMPILE_OPTIONS AND NOT COMPILE_OPTIONS MATCHES "(^| )-fstack-clash-protection( |$)")
  string(APPEND faults "compiled without -fstack-clash-protection (options: ${COMPILE_OPTIONS})\n")
endif()
list(REMOVE_DUPLICATES checked_calls)

execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE status OUTPUT_VARIABLE version
                ERROR_VARIABLE run_errors)
if(NOT status EQUAL 0 OR NOT version MATCHES "^mg1repair [0-9]")
  string(APPEND faults "does not run: status ${status}, output \"${version}${run_errors}\"\n")
endif()

if(faults)
  message(FATAL_ERROR "${PROGRAM}:\n${faults}")
endif()
message(STATUS "${PROGRAM}: static, position-independent, hardened (${protected} calls to "
               "__stack_chk_fail and ${fortified} to checked functions (${checked_calls}) from its "
               "own code), runs")
