# Runs the kernel check under oclgrind and fails on anything oclgrind reports.
#   cmake -DOCLGRIND=... -DPROGRAM=... -DWORKING_DIRECTORY=... -P RunUnderOclgrind.cmake
# oclgrind writes its diagnostics to the standard error stream, where the program itself writes
# only its device line; the pass marker on standard output shows that the check really ran.
execute_process(
    COMMAND ${OCLGRIND} --check-api --data-races --uninitialized ${PROGRAM}
    WORKING_DIRECTORY ${WORKING_DIRECTORY}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
message("${output}")
set(expectedErrors "Found: GPU/ACCELERATOR device.\n")
if(NOT errors STREQUAL expectedErrors)
    message(FATAL_ERROR "oclgrind reported (standard error beyond the device line):\n${errors}")
endif()
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the kernel check ended with status ${status}")
endif()
if(NOT output MATCHES "kernel check passed: [0-9]+ images")
    message(FATAL_ERROR "the kernel check printed no pass marker")
endif()
