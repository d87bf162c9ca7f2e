# Runs widl on an interface definition: header, GUIDs, type library and the
# proxy/stub with its dlldata, each as its own step depending on the .idl.
# The type library's syskind and the proxy's platform follow the target's
# bitness (-m32 / -m64).
#
# The outputs are the same bytes wherever the tree lies: widl writes the
# .idl's name as given into the header, _i.c and _p.c, so it runs in the
# .idl's folder on the bare name; and it writes its run time into the type
# library, which fix-typelib-time.sh then sets to a fixed one.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(qz_widl_bits -m64)
    set(qz_wine_lib_default /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
else()
    set(qz_widl_bits -m32)
    set(qz_wine_lib_default /usr/lib/i386-linux-gnu/wine/i386-windows)
endif()
# Wine's .idl files (Debian's MinGW headers ship none) and the folder of its
# stdole2.tlb for importlib().
set(QZ_WINE_IDL_DIR /usr/include/wine/wine/windows CACHE PATH "Folder of Wine's .idl files")
set(QZ_WINE_LIB_DIR ${qz_wine_lib_default} CACHE PATH "Folder of Wine's stdole2.tlb for the target's bitness")
set(qz_widl_dir ${CMAKE_CURRENT_LIST_DIR})

function(qz_widl idl name outdir)
    file(MAKE_DIRECTORY ${outdir})
    get_filename_component(idl_dir ${idl} DIRECTORY)
    get_filename_component(idl_file ${idl} NAME)
    set(flags -I${QZ_WINE_IDL_DIR} -L${QZ_WINE_LIB_DIR} ${qz_widl_bits})
    add_custom_command(OUTPUT ${outdir}/${name}_h.h
        COMMAND ${QZ_WIDL} ${flags} -h -H ${outdir}/${name}_h.h ${idl_file}
        WORKING_DIRECTORY ${idl_dir} DEPENDS ${idl} VERBATIM)
    add_custom_command(OUTPUT ${outdir}/${name}_i.c
        COMMAND ${QZ_WIDL} ${flags} -u -U ${outdir}/${name}_i.c ${idl_file}
        WORKING_DIRECTORY ${idl_dir} DEPENDS ${idl} VERBATIM)
    add_custom_command(OUTPUT ${outdir}/${name}.tlb
        COMMAND ${QZ_WIDL} ${flags} -t -T ${outdir}/${name}.tlb ${idl_file}
        COMMAND bash ${qz_widl_dir}/fix-typelib-time.sh ${outdir}/${name}.tlb
        WORKING_DIRECTORY ${idl_dir} DEPENDS ${idl} ${qz_widl_dir}/fix-typelib-time.sh VERBATIM)
    add_custom_command(OUTPUT ${outdir}/${name}_p.c
        COMMAND ${QZ_WIDL} ${flags} -p -P ${outdir}/${name}_p.c -H ${name}_h.h -Oif ${idl_file}
        WORKING_DIRECTORY ${idl_dir} DEPENDS ${idl} VERBATIM)
    add_custom_command(OUTPUT ${outdir}/dlldata.c
        COMMAND ${QZ_WIDL} --dlldata-only -o ${outdir}/dlldata.c ${name}
        DEPENDS ${idl} VERBATIM)
endfunction()
