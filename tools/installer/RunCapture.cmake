# Runs qz_reg_capture under Wine in a prefix of its own, made for this run
# and removed afterwards, so neither ~/.wine nor a test prefix is touched.
# -DWINE -DWINEARCH -DPREFIX -DTOOL -DDLL -DOUT
file(REMOVE_RECURSE ${PREFIX})
file(MAKE_DIRECTORY ${PREFIX} ${OUT})
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEARCH} ${WINEARCH})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;winemenubuilder.exe=d")
# Registry work only: no window may open on the user's display.
unset(ENV{DISPLAY})
execute_process(COMMAND ${WINE} ${TOOL} ${DLL} ${OUT}
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE errors)
execute_process(COMMAND wineserver -k OUTPUT_QUIET ERROR_QUIET)
file(REMOVE_RECURSE ${PREFIX})
if(NOT result EQUAL 0)
    message(FATAL_ERROR "qz_reg_capture failed (${result}):\n${output}${errors}")
endif()
string(STRIP "${output}" output)
message(STATUS "${output}")
