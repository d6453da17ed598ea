# Builds both kernel files as GPU drivers do, OpenCL C 1.2 with libclc's builtins linked in, and
# fails on any error or warning:
# - AMD code objects for gfx900 and gfx1030 (clang, then ld.lld -shared), whose metadata gives
#   each kernel's registers, spills, scratch and local memory: any spill or scratch fails;
# - NVIDIA PTX (assembled for real GPUs by AssembleForNvidiaGpus.cmake);
# - SPIR, as LLVM IR whose builtins the driver links in.
# Each GPU build must emit its kernels and no other function, and take the Sobel kernel's tile
# shared over the work-group: the AMD machine code and the PTX of `sobel` must write and read
# local memory and wait at a barrier, and SOBEL_WHOLE_BLOCKS, which picks the host processor's
# path, must stay undefined. Both checks are shown able to fail: the tile check on the whole-block
# form built for each GPU, the macro check on an x86_64 build, which must define it.
#   cmake -DCLANG=... -DLLD=... -DREADELF=... -DOBJDUMP=... -DLIBCLC_DIR=... -DSOURCE_DIR=...
#         -DWORK_DIR=... -P BuildForGpus.cmake
cmake_minimum_required(VERSION 3.18)
include(${CMAKE_CURRENT_LIST_DIR}/GpuBuilds.cmake)

set(amdGpus gfx900 gfx1030)
set(amdgcn_target -target amdgcn-unknown-amdhsa -nogpulib)
set(spir_target -target spir64)
set(host_target -target x86_64-unknown-linux-gnu)

# A code object for `gpu`, linked as a driver would load it; extra arguments go to clang.
function(build_code_object file gpu codeObject)
    kernel_file_name(${file} name)
    string(REGEX REPLACE "\\.co$" ".o" object ${codeObject})
    run_step("${name}.cl for ${gpu} ${ARGN}" "" ${CLANG} ${openclC} ${strict} ${ARGN}
             ${amdgcn_target} -mcpu=${gpu}
             -Xclang -mlink-builtin-bitcode -Xclang ${LIBCLC_DIR}/amdgcn--amdhsa.bc
             -c ${file} -o ${object})
    if(stepOk)
        run_step("linking ${name}.cl for ${gpu}" "" ${LLD} -shared --fatal-warnings ${object} -o ${codeObject})
    endif()
    set(stepOk ${stepOk} PARENT_SCOPE)
endfunction()

function(read_tool_output result)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        fail("${ARGN} (status ${status}):\n${errors}")
    endif()
    set(${result} "${output}" PARENT_SCOPE)
endfunction()

# The code object's metadata entry of `kernel` (empty when it has none).
function(kernel_metadata codeObject kernel result)
    read_tool_output(notes ${READELF} --notes ${codeObject})
    string(REPLACE ";" "," notes "${notes}")
    string(REPLACE "\n  - .args:" ";" entries "${notes}")
    set(${result} "" PARENT_SCOPE)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "\n    \\.name: +${kernel}\n")
            set(${result} "${entry}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

function(metadata_field entry field result)
    if(entry MATCHES "\n    \\.${field}: +([0-9]+)")
        set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
    else()
        set(${result} "" PARENT_SCOPE)
        fail("the metadata has no .${field}:\n${entry}")
    endif()
endfunction()

# Adds the kernel's row to the table; spills and scratch fail.
function(check_amd_kernel codeObject gpu kernel)
    kernel_metadata(${codeObject} ${kernel} entry)
    if(entry STREQUAL "")
        fail("the ${gpu} code object has no kernel ${kernel}")
        return()
    endif()
    foreach(field vgpr_count sgpr_count vgpr_spill_count sgpr_spill_count
                  private_segment_fixed_size group_segment_fixed_size wavefront_size)
        metadata_field("${entry}" ${field} ${field})
    endforeach()
    string(REGEX MATCHALL "dynamic_shared_pointer" localArguments "${entry}")
    list(LENGTH localArguments localArgumentCount)
    add_table_row(${kernel} "AMD ${gpu} wave${wavefront_size}"
                  "${vgpr_count} VGPRs, ${sgpr_count} SGPRs"
                  "${vgpr_spill_count} VGPRs, ${sgpr_spill_count} SGPRs"
                  "${private_segment_fixed_size} B" "${group_segment_fixed_size} B"
                  "__local arguments: ${localArgumentCount}")
    if(vgpr_spill_count GREATER 0 OR sgpr_spill_count GREATER 0)
        fail("${kernel} spills registers on ${gpu}")
    endif()
    if(private_segment_fixed_size GREATER 0)
        fail("${kernel} needs ${private_segment_fixed_size} bytes of scratch on ${gpu}")
    endif()
endfunction()

# Every function the code object holds must be one of `kernels`.
function(check_amd_functions codeObject gpu kernels)
    read_tool_output(symbols ${READELF} --syms --wide ${codeObject})
    string(REGEX MATCHALL " FUNC +[A-Z]+ +[A-Z]+ +[0-9]+ +[^\n]+" functions "${symbols}")
    foreach(function IN LISTS functions)
        string(REGEX REPLACE ".* " "" name "${function}")
        if(NOT name IN_LIST kernels)
            fail("the ${gpu} code object holds ${name}, which is no kernel")
        endif()
    endforeach()
endfunction()

# Whether the machine code of `sobel` writes and reads local memory and waits at a barrier.
function(amd_sobel_takes_tile codeObject result)
    read_tool_output(code ${OBJDUMP} -d --disassemble-symbols=sobel ${codeObject})
    if(code MATCHES "ds_write" AND code MATCHES "ds_read" AND code MATCHES "s_barrier")
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# The same for the PTX of the `sobel` entry.
function(ptx_sobel_takes_tile ptx result)
    file(READ ${ptx} code)
    string(FIND "${code}" ".entry sobel(" start)
    if(start GREATER -1)
        string(SUBSTRING "${code}" ${start} -1 code)
        string(REGEX REPLACE "(.)\\.entry .*" "\\1" code "${code}")
    endif()
    if(start GREATER -1 AND code MATCHES "st\\.shared" AND code MATCHES "ld\\.shared"
       AND code MATCHES "bar\\.sync")
        set(${result} TRUE PARENT_SCOPE)
    else()
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()

# Whether any kernel file defines SOBEL_WHOLE_BLOCKS when preprocessed for target.
function(defines_whole_blocks target result)
    set(found FALSE)
    foreach(file IN LISTS kernelFiles)
        execute_process(COMMAND ${CLANG} ${openclC} ${${target}_target} -dM -E ${file}
                        RESULT_VARIABLE status OUTPUT_VARIABLE macros ERROR_VARIABLE errors)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "cannot preprocess ${file} for ${target}:\n${errors}")
        endif()
        if(macros MATCHES "#define SOBEL_WHOLE_BLOCKS[ \n]")
            set(found TRUE)
        endif()
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

set(greyFile ${SOURCE_DIR}/src/greyImageFilters.cl)

foreach(gpu IN LISTS amdGpus)
    foreach(file IN LISTS kernelFiles)
        kernel_file_name(${file} name)
        set(codeObject ${WORK_DIR}/${name}-${gpu}.co)
        build_code_object(${file} ${gpu} ${codeObject})
        if(NOT stepOk)
            continue()
        endif()
        foreach(kernel IN LISTS ${name}_kernels)
            check_amd_kernel(${codeObject} ${gpu} ${kernel})
        endforeach()
        check_amd_functions(${codeObject} ${gpu} "${${name}_kernels}")
        if(file STREQUAL greyFile)
            amd_sobel_takes_tile(${codeObject} tile)
            if(NOT tile)
                fail("sobel for ${gpu} does not take the shared tile")
            endif()
        endif()
    endforeach()
endforeach()

foreach(file IN LISTS kernelFiles)
    kernel_file_name(${file} name)
    set(ptx ${WORK_DIR}/${name}.ptx)
    build_ptx(${file} ${ptx})
    if(NOT stepOk)
        continue()
    endif()
    file(READ ${ptx} code)
    if(code MATCHES "\\.func")
        fail("the PTX of ${name}.cl holds a function besides its kernels")
    endif()
    if(file STREQUAL greyFile)
        ptx_sobel_takes_tile(${ptx} tile)
        if(NOT tile)
            fail("sobel in PTX does not take the shared tile")
        endif()
    endif()
endforeach()

foreach(file IN LISTS kernelFiles)
    kernel_file_name(${file} name)
    run_step("${name}.cl for SPIR" "" ${CLANG} ${openclC} ${strict} ${spir_target} -emit-llvm -c ${file}
             -o ${WORK_DIR}/${name}.bc)
endforeach()

foreach(target amdgcn nvptx spir)
    defines_whole_blocks(${target} wholeBlocks)
    if(wholeBlocks)
        fail("the ${target} build defines SOBEL_WHOLE_BLOCKS: it skips the shared tile")
    endif()
endforeach()
defines_whole_blocks(host wholeBlocks)
if(NOT wholeBlocks)
    fail("the x86_64 build does not define SOBEL_WHOLE_BLOCKS: the tile check sees nothing")
endif()

# The whole-block form, built for GPUs, must fail the tile checks.
build_code_object(${greyFile} gfx900 ${WORK_DIR}/wholeBlocks-gfx900.co -DSOBEL_WHOLE_BLOCKS)
if(stepOk)
    amd_sobel_takes_tile(${WORK_DIR}/wholeBlocks-gfx900.co tile)
    if(tile)
        fail("the AMD tile check sees a tile in the whole-block form: it cannot fail")
    endif()
endif()
build_ptx(${greyFile} ${WORK_DIR}/wholeBlocks.ptx -DSOBEL_WHOLE_BLOCKS)
if(stepOk)
    ptx_sobel_takes_tile(${WORK_DIR}/wholeBlocks.ptx tile)
    if(tile)
        fail("the PTX tile check sees a tile in the whole-block form: it cannot fail")
    endif()
endif()

print_resource_table()
finish("kernels built for AMD gfx900 and gfx1030, NVIDIA PTX and SPIR without a warning, "
       "with the shared tile, without spills or scratch")
