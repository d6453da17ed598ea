# What the GPU build checks share: the kernel files and the kernels each defines, the OpenCL C
# flags of every build, the build steps that fail on any diagnostic, the PTX build, and the
# resource table and list of failures they fill. Included by BuildForGpus.cmake and
# AssembleForNvidiaGpus.cmake, which are given
#   -DCLANG=... -DLIBCLC_DIR=... -DSOURCE_DIR=... -DWORK_DIR=...
set(kernelFiles ${SOURCE_DIR}/src/greyImageFilters.cl ${SOURCE_DIR}/src/effectFilter.cl)
set(greyImageFilters_kernels grey sobel)
set(effectFilter_kernels effectFilter)
set(openclC -x cl -cl-std=CL1.2 -Xclang -finclude-default-header)
set(strict -Wall -Wextra -Werror)
set(nvptx_target -target nvptx64-unknown-nvidiacl)
file(MAKE_DIRECTORY ${WORK_DIR})

function(fail text)
    set_property(GLOBAL APPEND_STRING PROPERTY gpuBuildFailures "${text}\n")
endfunction()

# Runs one build step; a failure or any diagnostic counts as a failure of `description`. A step
# that reports on standard error when it succeeds (ptxas -v) names a variable in `report` for that
# report. Sets stepOk in the caller.
function(run_step description report)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(report)
        set(${report} "${errors}" PARENT_SCOPE)
        if(status EQUAL 0)
            set(errors "")
        endif()
    endif()
    if(status EQUAL 0 AND errors STREQUAL "")
        set(stepOk TRUE PARENT_SCOPE)
    else()
        fail("${description} (status ${status}):\n${output}${errors}")
        set(stepOk FALSE PARENT_SCOPE)
    endif()
endfunction()

# The file's name without folder and extension, which names its kernel list and its outputs.
function(kernel_file_name file result)
    get_filename_component(name ${file} NAME_WE)
    set(${result} ${name} PARENT_SCOPE)
endfunction()

# PTX for NVIDIA GPUs from sm_75 on, with libclc's builtins linked in; extra arguments go to clang
# in front of the source (e.g. -DSOBEL_WHOLE_BLOCKS).
function(build_ptx file ptx)
    kernel_file_name(${file} name)
    run_step("${name}.cl to PTX ${ARGN}" "" ${CLANG} ${openclC} ${strict} ${ARGN}
             ${nvptx_target} -march=sm_75
             -Xclang -mlink-builtin-bitcode -Xclang ${LIBCLC_DIR}/nvptx64--nvidiacl.bc
             -S ${file} -o ${ptx})
    set(stepOk ${stepOk} PARENT_SCOPE)
endfunction()

# The table's columns, widths and rows; the rows each test adds are printed by print_resource_table.
set(tableHeadings kernel target registers spills scratch "local memory" notes)
set(tableWidths 12 22 20 22 20 12 0)

function(add_table_row)
    string(REPLACE ";" "|" cells "${ARGN}")
    set_property(GLOBAL APPEND PROPERTY gpuBuildTableRows "${cells}")
endfunction()

function(table_line cells result)
    set(line "")
    set(column 0)
    foreach(cell IN LISTS cells)
        list(GET tableWidths ${column} width)
        string(LENGTH "${cell}" length)
        set(padding "")
        if(length LESS width)
            math(EXPR gap "${width} - ${length}")
            string(REPEAT " " ${gap} padding)
        endif()
        string(APPEND line "${cell}${padding}  ")
        math(EXPR column "${column} + 1")
    endforeach()
    string(STRIP "${line}" line)
    set(${result} "${line}" PARENT_SCOPE)
endfunction()

function(print_resource_table)
    table_line("${tableHeadings}" text)
    get_property(rows GLOBAL PROPERTY gpuBuildTableRows)
    foreach(row IN LISTS rows)
        string(REPLACE "|" ";" cells "${row}")
        table_line("${cells}" line)
        string(APPEND text "\n${line}")
    endforeach()
    message("${text}")
endfunction()

# Ends the script: with the failures, if there are any, else with the line given in parts.
function(finish)
    get_property(failures GLOBAL PROPERTY gpuBuildFailures)
    if(NOT "${failures}" STREQUAL "")
        message(FATAL_ERROR "${failures}")
    endif()
    string(JOIN "" success ${ARGN})
    message("${success}")
endfunction()
