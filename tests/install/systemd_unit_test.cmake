# The example systemd unit is one systemd reads without a complaint: systemd-analyze verify on a copy
# whose ExecStart= names the built program (verify wants the program to exist). verify answers 0 for
# a misspelt key or a value it cannot read, so anything it says fails the test.
#   cmake -DUNIT=examples/systemd/florrim-host.service -DPROGRAM=build/linux32/bin/florrim-host
#         -DSCRATCH=... -P systemd_unit_test.cmake
find_program(ANALYZE systemd-analyze)
if(NOT ANALYZE)
  message(FATAL_ERROR "systemd unit test: systemd-analyze is missing (scripts/setup.sh installs systemd)")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
file(READ "${UNIT}" unit)
string(FIND "${unit}" "ExecStart=/usr/bin/florrim-host serve " at)
if(at EQUAL -1)
  message(FATAL_ERROR "systemd unit test: ${UNIT} does not start /usr/bin/florrim-host serve")
endif()
string(REPLACE "ExecStart=/usr/bin/florrim-host " "ExecStart=${PROGRAM} " unit "${unit}")
get_filename_component(name "${UNIT}" NAME)
file(WRITE "${SCRATCH}/${name}" "${unit}")
# --man=no: the manual page of Documentation= is the package's, not this machine's.
execute_process(COMMAND ${ANALYZE} verify --man=no "${SCRATCH}/${name}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd unit test: systemd-analyze verify ${name} (${status}):\n${out}${err}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
