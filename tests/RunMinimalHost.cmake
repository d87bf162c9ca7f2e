# Runs the minimal host as a user would: the DLL registered with regsvr32
# (per machine, in the test prefix), the host for a number of timer ticks,
# then the DLL unregistered again.
# Usage: cmake -DHOST=... -DDLL=... -P RunMinimalHost.cmake
# Wine shows the build host's root as drive Z:.
set(dll "Z:${DLL}")
execute_process(COMMAND wine regsvr32 /s ${dll} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "regsvr32 ${dll} failed: ${rc}")
endif()
execute_process(COMMAND wine ${HOST} --ticks 10 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
execute_process(COMMAND wine regsvr32 /s /u ${dll})
message(STATUS "${out}${err}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the minimal host failed: ${rc}")
endif()
