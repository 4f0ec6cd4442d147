# Run by CPack on its staging tree before it packs: strips the programs as Debian's dh_strip
# does, without the compiler's .comment and .note sections that a plain strip leaves.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program ${programs})
    execute_process(
        COMMAND "${CPACK_STRIP_PROGRAM}" --remove-section=.comment --remove-section=.note
                "${program}"
        RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot strip ${program}")
    endif()
endforeach()
