# Builds both kernel files as GPU compilers do, OpenCL C 1.2 for AMD GCN, NVIDIA PTX and SPIR, and
# fails on any error or warning. Then checks that those builds take the Sobel kernel's tile shared
# over the work-group: SOBEL_WHOLE_BLOCKS, which picks the host processor's path, must stay
# undefined for them, and must be defined for an x86_64 build (which shows the check can fail).
#   cmake -DCLANG=... -DSOURCE_DIR=... -P BuildForGpus.cmake
set(kernelFiles ${SOURCE_DIR}/src/greyImageFilters.cl ${SOURCE_DIR}/src/effectFilter.cl)
set(openclC -x cl -cl-std=CL1.2 -Xclang -finclude-default-header)
set(strict -Wall -Wextra -Werror)

# Each target, and what it is built into: AMD GCN and PTX assembly from the back ends; LLVM IR for
# SPIR, which this clang makes without a back end of its own.
set(gpuTargets amdgcn nvptx spir)
set(amdgcn_target -target amdgcn-amd-amdhsa -nogpulib)
set(amdgcn_output -S)
set(nvptx_target -target nvptx64-nvidia-cuda)
set(nvptx_output -S)
set(spir_target -target spir64)
set(spir_output -emit-llvm -c)
set(host_target -target x86_64-unknown-linux-gnu)

set(failures "")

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

foreach(target IN LISTS gpuTargets)
    foreach(file IN LISTS kernelFiles)
        execute_process(COMMAND ${CLANG} ${openclC} ${strict} ${${target}_target} ${${target}_output} ${file} -o /dev/null
                        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
        if(status EQUAL 0 AND errors STREQUAL "")
            message("built for ${target}: ${file}")
        else()
            string(APPEND failures "${file} for ${target} (status ${status}):\n${output}${errors}\n")
        endif()
    endforeach()
    defines_whole_blocks(${target} wholeBlocks)
    if(wholeBlocks)
        string(APPEND failures "the ${target} build defines SOBEL_WHOLE_BLOCKS: it skips the shared tile\n")
    endif()
endforeach()

defines_whole_blocks(host wholeBlocks)
if(NOT wholeBlocks)
    string(APPEND failures "the x86_64 build does not define SOBEL_WHOLE_BLOCKS: the tile check sees nothing\n")
endif()

if(NOT failures STREQUAL "")
    message(FATAL_ERROR "${failures}")
endif()
string(REPLACE ";" ", " targetNames "${gpuTargets}")
message("kernels built for ${targetNames} without a warning, with the shared tile")
