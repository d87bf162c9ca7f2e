# The demo host as a user meets it: before the DLL is registered it says so
# and exits 1; registered with regsvr32 (per machine, in the test prefix) it
# creates its meters by ProgID and writes its film strip. The DLL is
# unregistered again at the end.
# Usage: cmake -DWINE=... -DDEMO=... -DDLL=... -DOUT=... -P RunDemoHost.cmake
# Wine shows the build host's root as drive Z:.
set(dll "Z:${DLL}")
set(args --no-gif --frames 2 --out "Z:${OUT}")
file(REMOVE_RECURSE ${OUT})

execute_process(COMMAND ${WINE} regsvr32 /s /u ${dll} OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINE} ${DEMO} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
message(STATUS "unregistered: ${out}${err}")
if(NOT rc EQUAL 1 OR NOT err MATCHES "QzAudioMeter is not registered: run regsvr32 QzAudioMeter.dll")
    message(FATAL_ERROR "without registration the demo must name the missing registration and exit 1 (got ${rc})")
endif()
if(EXISTS ${OUT}/filmstrip.png)
    message(FATAL_ERROR "without registration the demo wrote a film strip")
endif()

execute_process(COMMAND ${WINE} regsvr32 /s ${dll} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "regsvr32 ${dll} failed: ${rc}")
endif()
execute_process(COMMAND ${WINE} ${DEMO} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
execute_process(COMMAND ${WINE} regsvr32 /s /u ${dll})
message(STATUS "registered: ${out}${err}")
set(written FALSE)
if(EXISTS ${OUT}/filmstrip.png)
    set(written TRUE)
endif()
file(REMOVE_RECURSE ${OUT})
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the registered demo failed: ${rc}")
endif()
if(NOT written)
    message(FATAL_ERROR "the registered demo wrote no film strip")
endif()
