# Runs widl on an interface definition: header, GUIDs, type library and the
# proxy/stub with its dlldata, each as its own step depending on the .idl.
set(QZ_WIDL_INCLUDES -I/usr/include/wine/wine/windows)
set(QZ_WIDL_LIBPATH -L/usr/lib/i386-linux-gnu/wine/i386-windows)

function(qz_widl idl name outdir)
    file(MAKE_DIRECTORY ${outdir})
    set(flags ${QZ_WIDL_INCLUDES} ${QZ_WIDL_LIBPATH} -m32)
    add_custom_command(OUTPUT ${outdir}/${name}_h.h
        COMMAND ${QZ_WIDL} ${flags} -h -H ${outdir}/${name}_h.h ${idl}
        DEPENDS ${idl} VERBATIM)
    add_custom_command(OUTPUT ${outdir}/${name}_i.c
        COMMAND ${QZ_WIDL} ${flags} -u -U ${outdir}/${name}_i.c ${idl}
        DEPENDS ${idl} VERBATIM)
    add_custom_command(OUTPUT ${outdir}/${name}.tlb
        COMMAND ${QZ_WIDL} ${flags} -t -T ${outdir}/${name}.tlb ${idl}
        DEPENDS ${idl} VERBATIM)
    add_custom_command(OUTPUT ${outdir}/${name}_p.c
        COMMAND ${QZ_WIDL} ${flags} -p -P ${outdir}/${name}_p.c -H ${name}_h.h -Oif ${idl}
        DEPENDS ${idl} VERBATIM)
    add_custom_command(OUTPUT ${outdir}/dlldata.c
        COMMAND ${QZ_WIDL} --dlldata-only -o ${outdir}/dlldata.c ${name}
        DEPENDS ${idl} VERBATIM)
endfunction()
