# Assembles both kernel files' PTX (as BuildForGpus.cmake builds it) with the CUDA toolkit's ptxas
# for sm_75, sm_86 and sm_90, any warning an error, and reads each kernel's registers, spills,
# stack frame and local memory from ptxas -v: any spill, stack frame or thread-local memory fails,
# and so does a `sobel` without a barrier, i.e. without the shared tile (the whole-block form shows
# that this check can fail). ptxas is no Debian package: where it is neither on PATH nor in
# /usr/local/cuda/bin, the script says so on one line and ends, and CTest counts it skipped.
#   cmake -DCLANG=... -DLIBCLC_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... [-DPTXAS=...]
#         -P AssembleForNvidiaGpus.cmake
cmake_minimum_required(VERSION 3.18)
include(${CMAKE_CURRENT_LIST_DIR}/GpuBuilds.cmake)

if(NOT DEFINED PTXAS)
    find_program(PTXAS ptxas PATHS /usr/local/cuda/bin)
endif()
if(NOT PTXAS)
    message("NVIDIA step skipped: no ptxas on PATH or in /usr/local/cuda/bin")
    return()
endif()

set(nvidiaGpus sm_75 sm_86 sm_90)

# Assembles the PTX for `gpu`; sets `report` to what ptxas -v says about it.
function(assemble ptx gpu report)
    get_filename_component(name ${ptx} NAME_WE)
    run_step("assembling ${name} for ${gpu}" output ${PTXAS} -arch=${gpu} -v -Werror ${ptx}
             -o ${WORK_DIR}/${name}-${gpu}.cubin)
    set(${report} "${output}" PARENT_SCOPE)
    set(stepOk ${stepOk} PARENT_SCOPE)
endfunction()

# The figure in front of `unit` in ptxas's line on the kernel, 0 where it names none.
function(figure line unit result)
    if(line MATCHES "([0-9]+) ${unit}")
        set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${result} 0 PARENT_SCOPE)
    endif()
endfunction()

# Adds the kernel's row to the table; spills, stack frames and thread-local memory fail. Sets
# `barriers` to the kernel's number of barriers.
function(check_nvidia_kernel report gpu kernel barriers)
    set(${barriers} 0 PARENT_SCOPE)
    if(NOT report MATCHES "Function properties for ${kernel}\n +([0-9]+) bytes stack frame, ([0-9]+) bytes spill stores, ([0-9]+) bytes spill loads\n[^\n]*Used ([0-9]+) registers([^\n]*)")
        fail("ptxas reports nothing on ${kernel} for ${gpu}:\n${report}")
        return()
    endif()
    set(stack ${CMAKE_MATCH_1})
    set(spillStores ${CMAKE_MATCH_2})
    set(spillLoads ${CMAKE_MATCH_3})
    set(registers ${CMAKE_MATCH_4})
    set(rest "${CMAKE_MATCH_5}")
    figure("${rest}" "bytes lmem" threadLocal)
    figure("${rest}" "bytes smem" shared)
    figure("${rest}" "barriers" barrierCount)
    set(${barriers} ${barrierCount} PARENT_SCOPE)
    add_table_row(${kernel} "NVIDIA ${gpu}" "${registers}"
                  "${spillStores} B stored, ${spillLoads} B loaded"
                  "${stack} B stack, ${threadLocal} B lmem" "${shared} B"
                  "barriers: ${barrierCount}")
    if(spillStores GREATER 0 OR spillLoads GREATER 0)
        fail("${kernel} spills registers on ${gpu}")
    endif()
    if(stack GREATER 0 OR threadLocal GREATER 0)
        fail("${kernel} needs a ${stack}-byte stack frame and ${threadLocal} bytes of thread-local memory on ${gpu}")
    endif()
endfunction()

foreach(file IN LISTS kernelFiles)
    kernel_file_name(${file} name)
    set(ptx ${WORK_DIR}/${name}.ptx)
    build_ptx(${file} ${ptx})
    if(NOT stepOk)
        continue()
    endif()
    foreach(gpu IN LISTS nvidiaGpus)
        assemble(${ptx} ${gpu} report)
        if(NOT stepOk)
            continue()
        endif()
        foreach(kernel IN LISTS ${name}_kernels)
            check_nvidia_kernel("${report}" ${gpu} ${kernel} barriers)
            if(kernel STREQUAL "sobel" AND barriers EQUAL 0)
                fail("sobel for ${gpu} waits at no barrier: it does not take the shared tile")
            endif()
        endforeach()
    endforeach()
endforeach()

# The whole-block form has no barrier: the check above can fail.
set(wholeBlocks ${WORK_DIR}/wholeBlocks.ptx)
build_ptx(${SOURCE_DIR}/src/greyImageFilters.cl ${wholeBlocks} -DSOBEL_WHOLE_BLOCKS)
if(stepOk)
    assemble(${wholeBlocks} sm_75 report)
    if(stepOk AND NOT report MATCHES "Function properties for sobel\n[^\n]*\n[^\n]*used 0 barriers")
        fail("ptxas reports a barrier in sobel's whole-block form: the tile check cannot fail\n${report}")
    endif()
endif()

print_resource_table()
finish("kernels assembled for NVIDIA sm_75, sm_86 and sm_90 without a warning, with the shared "
       "tile's barrier, without spills or stack")
