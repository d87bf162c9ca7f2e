# One version everywhere: every place that states the product's version must
# state the project's. The DLL's version resource is read under Wine the way
# hosts and installers read it (qz_version_info); the other places are files
# of the source and build trees.
#
#   -DVERSION=<PROJECT_VERSION> -DWINE=<emulator> -DPROGRAM=<qz_version_info.exe>
#   -DDLL=<QzAudioMeter.dll> -DSOURCE_DIR=<tree> -DBINARY_DIR=<build> -DOUT=<scratch folder>
#
# Then each row is changed on its own in a scratch copy of its file, and
# exactly that row must fail: no row may pass on text that another row reads
# or that is not the version.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

# The DLL's version resource, as lines of a file the rows below read. Wine
# shows the build host's root as drive Z:.
execute_process(COMMAND ${WINE} ${PROGRAM} "Z:${DLL}"
                RESULT_VARIABLE result OUTPUT_VARIABLE dll_version ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "qz_version_info failed (${result}):\n${dll_version}${errors}")
endif()
string(REPLACE "\r" "" dll_version "${dll_version}")
file(WRITE ${OUT}/dll-version.txt "${dll_version}")

# The places, one row each: a label, the file and a regular expression whose
# first group is the version written there. The text is matched with a line
# break put before it, so "\n" also stands for the file's first line start.
# A row whose expression finds nothing fails.
set(rows 0)
function(qz_version_row label file pattern)
    math(EXPR n "${rows} + 1")
    set(rows ${n} PARENT_SCOPE)
    set(row_${n}_label "${label}" PARENT_SCOPE)
    set(row_${n}_file "${file}" PARENT_SCOPE)
    set(row_${n}_pattern "${pattern}" PARENT_SCOPE)
endfunction()
qz_version_row("DLL FILEVERSION" ${OUT}/dll-version.txt "\nFILEVERSION ([^\n]*)")
qz_version_row("DLL PRODUCTVERSION" ${OUT}/dll-version.txt "\nPRODUCTVERSION ([^\n]*)")
qz_version_row("DLL string FileVersion" ${OUT}/dll-version.txt "\nFileVersion ([^\n]*)")
qz_version_row("DLL string ProductVersion" ${OUT}/dll-version.txt "\nProductVersion ([^\n]*)")
qz_version_row("CPack version" ${BINARY_DIR}/CPackConfig.cmake "\nset\\(CPACK_PACKAGE_VERSION \"([^\"]*)\"\\)")
qz_version_row("kit archive name" ${BINARY_DIR}/CPackConfig.cmake
               "\nset\\(CPACK_QZ_KIT_FILE_NAME \"QzAudioMeter-([^\"]*)-sdk\"\\)")
qz_version_row("CMake package version file" ${BINARY_DIR}/sdk/QzAudioMeterConfigVersion.cmake
               "\nset\\(PACKAGE_VERSION \"([^\"]*)\"\\)")
qz_version_row("CHANGELOG.md newest entry" ${SOURCE_DIR}/CHANGELOG.md "\n## ([^\n]*)")
qz_version_row("docs/API.md" ${SOURCE_DIR}/docs/API.md "file version is ([0-9.]+)")
qz_version_row("sdk/README.md" ${SOURCE_DIR}/sdk/README.md "\n# QzAudioMeter ([0-9.]+) SDK\n")
qz_version_row("assembly manifest" ${BINARY_DIR}/bin/QzAudioMeter.manifest
               "<assemblyIdentity type=\"win32\" name=\"QzAudioMeter\" version=\"([^\"]*)\"")
qz_version_row("docs/RegFree.md text" ${SOURCE_DIR}/docs/RegFree.md "the kit's version, ([0-9.]+);")
qz_version_row("docs/RegFree.md dependency" ${SOURCE_DIR}/docs/RegFree.md
               "name=\"QzAudioMeter\" version=\"([0-9.]+)\"")
qz_version_row("docs/RegFree.md pragma" ${SOURCE_DIR}/docs/RegFree.md "name='QzAudioMeter' version='([0-9.]+)'")
qz_version_row("docs/GettingStarted.md" ${SOURCE_DIR}/docs/GettingStarted.md "\nQzAudioMeter ([0-9.]+)\\. The reference")

# Checks every row, reading `changed_file` wherever a row names `file`;
# the labels of the rows that fail go to `out`, and with `say` each failure
# is printed with what the row found.
function(qz_check_rows file changed_file say out)
    set(failed)
    foreach(n RANGE 1 ${rows})
        set(path "${row_${n}_file}")
        if(path STREQUAL file)
            set(path "${changed_file}")
        endif()
        set(found "")
        set(ok FALSE)
        if(EXISTS "${path}")
            file(READ "${path}" text)
            if("\n${text}" MATCHES "${row_${n}_pattern}")
                set(found "${CMAKE_MATCH_1}")
                if(found STREQUAL VERSION)
                    set(ok TRUE)
                endif()
            endif()
        endif()
        if(NOT ok)
            list(APPEND failed "${row_${n}_label}")
            if(say)
                if(found STREQUAL "")
                    message(SEND_ERROR "${row_${n}_label}: no version found in ${path}")
                else()
                    message(SEND_ERROR "${row_${n}_label}: ${found} in ${path}, expected ${VERSION}")
                endif()
            endif()
        endif()
    endforeach()
    set(${out} "${failed}" PARENT_SCOPE)
endfunction()

qz_check_rows("" "" TRUE failed)
if(failed)
    message(FATAL_ERROR "the version is not ${VERSION} everywhere")
endif()

# Each row changed alone: its file copied with the version in the row's
# match made different; that row and no other must fail.
set(changed ${OUT}/changed)
foreach(n RANGE 1 ${rows})
    set(label "${row_${n}_label}")
    file(READ "${row_${n}_file}" text)
    set(text "\n${text}")
    string(REGEX MATCH "${row_${n}_pattern}" match "${text}")
    string(REPLACE "${VERSION}" "${VERSION}9" changed_match "${match}")
    string(FIND "${text}" "${match}" at)
    string(LENGTH "${match}" length)
    string(SUBSTRING "${text}" 0 ${at} before)
    math(EXPR after_at "${at} + ${length}")
    string(SUBSTRING "${text}" ${after_at} -1 after)
    # Without the line break put before the text.
    string(SUBSTRING "${before}${changed_match}${after}" 1 -1 text)
    file(WRITE ${changed} "${text}")
    qz_check_rows("${row_${n}_file}" ${changed} FALSE failed)
    if(NOT failed STREQUAL label)
        string(REPLACE ";" ", " failed "${failed}")
        message(SEND_ERROR "changing only \"${label}\" made these rows fail: ${failed}")
        set(cross TRUE)
    endif()
endforeach()
if(cross)
    message(FATAL_ERROR "the rows are not independent of each other")
endif()
message(STATUS "version ${VERSION} in all ${rows} places; each place changed alone fails its row only")
