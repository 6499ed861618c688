# The header-only libraries of a cross build (doctest, CLI11, nlohmann-json, kissfft, Boost) come from the
# host's packages: each one's folder is copied into this build's own include folder, and a
# package file next to it lets find_package() find it there. The host's whole include folder
# never enters a cross build: its C library headers are not the target's.
set(QTS_HOST_INCLUDE_DIR /usr/include CACHE PATH
    "Host folder the header-only libraries of a cross build are copied from")
set(QTS_HOST_PACKAGE_DIRS /usr/share/cmake /usr/lib/cmake CACHE STRING
    "Host folders holding those libraries' CMake package versions")
set(QTS_CROSS_INCLUDE_DIR ${CMAKE_BINARY_DIR}/cross-include)

# qts_cross_header_library(PACKAGE TARGET FOLDER): FOLDER under the host include folder becomes
# the imported target TARGET of package PACKAGE.
function(qts_cross_header_library package target folder)
    if(NOT EXISTS ${QTS_HOST_INCLUDE_DIR}/${folder})
        message(STATUS "${package}: ${QTS_HOST_INCLUDE_DIR}/${folder} not found, not copied")
        return()
    endif()
    file(COPY ${QTS_HOST_INCLUDE_DIR}/${folder} DESTINATION ${QTS_CROSS_INCLUDE_DIR})
    set(dir ${CMAKE_BINARY_DIR}/cross-packages/${package})
    file(WRITE ${dir}/${package}Config.cmake
        "if(NOT TARGET ${target})\n"
        "    add_library(${target} INTERFACE IMPORTED)\n"
        "    set_target_properties(${target} PROPERTIES\n"
        "        INTERFACE_INCLUDE_DIRECTORIES \"${QTS_CROSS_INCLUDE_DIR}\")\n"
        "endif()\n")
    # The host package's version answer, so find_package(... VERSION) keeps working.
    foreach(hostDir IN LISTS QTS_HOST_PACKAGE_DIRS)
        foreach(name ${package}ConfigVersion.cmake ${package}-config-version.cmake)
            if(EXISTS ${hostDir}/${package}/${name})
                file(COPY ${hostDir}/${package}/${name} DESTINATION ${dir})
            endif()
        endforeach()
    endforeach()
    set(${package}_DIR ${dir} CACHE PATH "${package} for the cross build" FORCE)
endfunction()

qts_cross_header_library(doctest doctest::doctest doctest)
qts_cross_header_library(CLI11 CLI11::CLI11 CLI)
qts_cross_header_library(nlohmann_json nlohmann_json::nlohmann_json nlohmann)
qts_cross_header_library(kissfft_hh kissfft_hh::kissfft_hh kissfft)
qts_cross_header_library(boost_math_hh boost_math_hh::boost_math_hh boost)
