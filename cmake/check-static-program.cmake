# Checks that the Linux release program stands alone on any x86_64 Linux: a
# position-independent executable (type DYN) with no program interpreter and
# no shared library needed, hardened (read-only relocations, bound at once),
# that it asks the system's name services nothing (a static C library would
# load the host's NSS modules for that, which need their own C library), and
# that it runs. Run as: cmake -DREADELF=... -DNM=... -DPROGRAM=... -P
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

execute_process(COMMAND ${PROGRAM} --version RESULT_VARIABLE status OUTPUT_VARIABLE version
                ERROR_VARIABLE run_errors)
if(NOT status EQUAL 0 OR NOT version MATCHES "^mg1repair [0-9]")
  string(APPEND faults "does not run: status ${status}, output \"${version}${run_errors}\"\n")
endif()

if(faults)
  message(FATAL_ERROR "${PROGRAM}:\n${faults}")
endif()
message(STATUS "${PROGRAM}: static, position-independent, hardened, runs")
