# Each library exposes only its own folder to those that link it: the folder src/<folder> is
# linked into an include root of its own in the build tree, so "core/appstate.h" resolves for a
# target only when it links qts_core (directly or through a library it links).
#
#   qts_expose_folder(qts_core core)          ->  #include "core/appstate.h"
#   qts_expose_folder(qts_ui_main ui/main)    ->  #include "ui/main/frmmain.h"
function(qts_expose_folder target folder)
    string(REPLACE "/" "_" root_name "${folder}")
    set(root "${CMAKE_BINARY_DIR}/include/${root_name}")
    set(link "${root}/${folder}")
    get_filename_component(parent "${link}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    if(CMAKE_HOST_WIN32)
        # A symbolic link needs a privilege on Windows; a directory junction does not.
        if(NOT EXISTS "${link}")
            file(TO_NATIVE_PATH "${link}" native_link)
            file(TO_NATIVE_PATH "${CMAKE_SOURCE_DIR}/src/${folder}" native_folder)
            execute_process(COMMAND cmd /c mklink /J "${native_link}" "${native_folder}"
                RESULT_VARIABLE made OUTPUT_QUIET ERROR_VARIABLE why)
            if(NOT made EQUAL 0)
                message(FATAL_ERROR "Cannot link ${native_link} to ${native_folder}: ${why}")
            endif()
        endif()
    elseif(NOT IS_SYMLINK "${link}")
        file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${folder}" "${link}" SYMBOLIC)
    endif()
    target_include_directories(${target} PUBLIC "${root}")
endfunction()

# Test code includes its helpers by their path from the repository root ("tests/support/...").
function(qts_test_includes target)
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}")
endfunction()
