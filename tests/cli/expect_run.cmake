# cmake -DEMULATOR=wine -DTOOL=x.exe -DARGS="a|b" -DEXIT=n -DSTREAM=out|err -DPATTERN=regex -P
# Runs the tool once and fails unless it exits with EXIT and the stream matches PATTERN.
string(REPLACE "|" ";" args "${ARGS}")
execute_process(COMMAND ${EMULATOR} ${TOOL} ${args}
    INPUT_FILE /dev/null
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    RESULT_VARIABLE code
    TIMEOUT 50)
# Windows ends lines with CR LF; the patterns are written for LF and see no final line end.
foreach(stream out err)
    string(REPLACE "\r" "" ${stream} "${${stream}}")
    string(STRIP "${${stream}}" ${stream})
endforeach()
message(STATUS "exit ${code}\nstdout:\n${out}\nstderr:\n${err}")
if(NOT code STREQUAL EXIT)
    message(FATAL_ERROR "exited ${code}, expected ${EXIT}")
endif()
if(NOT "${${STREAM}}" MATCHES "${PATTERN}")
    message(FATAL_ERROR "std${STREAM} does not match: ${PATTERN}")
endif()
