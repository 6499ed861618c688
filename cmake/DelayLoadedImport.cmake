# qts_delay_load(TARGET): with mingw-w64, links the imported DLL target TARGET through a
# delay-load import library, so that its DLL (and what it loads in turn) is loaded on the first
# call into it rather than when the program starts. Qt's print support pulls in the spooler
# (winspool.drv) and the common dialogs, which only printing needs; loading them costs every
# start-up. The DLLs so linked are listed in delayload/dlls.txt of the build. Only functions can be imported this way: a use of one of the DLL's data (a
# staticMetaObject, a vtable) fails to link, naming the symbol.
function(qts_delay_load target)
    if(NOT MINGW AND NOT (WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
        return()
    endif()
    get_filename_component(bin "${CMAKE_CXX_COMPILER}" DIRECTORY)
    get_filename_component(compiler "${CMAKE_CXX_COMPILER}" NAME)
    string(REGEX REPLACE "-g\\+\\+.*$" "" triple "${compiler}")
    find_program(QTS_DLLTOOL NAMES ${triple}-dlltool dlltool HINTS "${bin}" REQUIRED)
    find_program(QTS_NM NAMES ${triple}-nm nm HINTS "${bin}" REQUIRED)

    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    foreach(config IN LISTS configs)
        get_target_property(implib ${target} IMPORTED_IMPLIB_${config})
        get_target_property(dll ${target} IMPORTED_LOCATION_${config})
        if(NOT implib OR NOT dll)
            message(FATAL_ERROR "${target} (${config}) names no import library and DLL")
        endif()
        get_filename_component(dll_name "${dll}" NAME)
        # One delay library for each import library, however many configurations share it.
        string(MD5 implib_id "${implib}")
        string(SUBSTRING "${implib_id}" 0 8 implib_id)
        string(MAKE_C_IDENTIFIER "${dll_name}_${implib_id}" stem)
        set(def "${CMAKE_BINARY_DIR}/delayload/${stem}.def")
        set(lib "${CMAKE_BINARY_DIR}/delayload/lib${stem}.delay.a")
        if(NOT EXISTS "${lib}" OR "${implib}" IS_NEWER_THAN "${lib}")
            # In a mingw import library a function has its thunk (T) beside its import
            # pointer (I __imp_name); data has the pointer only.
            execute_process(COMMAND "${QTS_NM}" "${implib}" OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY ERROR_QUIET)
            string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
            set(functions "")
            set(imports "")
            foreach(line IN LISTS lines)
                if(line MATCHES " T ([^ ]+)$")
                    list(APPEND functions "${CMAKE_MATCH_1}")
                elseif(line MATCHES " I __imp_([^ ]+)$")
                    list(APPEND imports "${CMAKE_MATCH_1}")
                endif()
            endforeach()
            list(REMOVE_DUPLICATES imports)
            set(text "LIBRARY \"${dll_name}\"\nEXPORTS\n")
            foreach(name IN LISTS imports)
                if(name IN_LIST functions)
                    string(APPEND text "${name}\n")
                else()
                    string(APPEND text "${name} DATA\n")
                endif()
            endforeach()
            file(WRITE "${def}" "${text}")
            execute_process(COMMAND "${QTS_DLLTOOL}" --input-def "${def}" --dllname "${dll_name}"
                --output-delaylib "${lib}" COMMAND_ERROR_IS_FATAL ANY)
        endif()
        set_target_properties(${target} PROPERTIES IMPORTED_IMPLIB_${config} "${lib}")
        list(APPEND dll_names "${dll_name}")
    endforeach()
    # The executables' import tables no longer name these DLLs: a release that gathers the DLLs
    # by walking the imports reads them from here.
    set(record "${CMAKE_BINARY_DIR}/delayload/dlls.txt")
    set(known "")
    if(EXISTS "${record}")
        file(STRINGS "${record}" known)
    endif()
    list(APPEND known ${dll_names})
    list(REMOVE_DUPLICATES known)
    list(JOIN known "\n" text)
    file(WRITE "${record}" "${text}\n")
    message(STATUS "${target}: delay-loaded")
endfunction()
