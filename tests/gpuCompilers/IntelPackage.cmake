# Intel's OpenCL driver and its offline compiler ocloc, as the release packages them
# (intel-opencl-icd), unpacked into the tests' cache at configure time and never installed: the
# system's vendors folder gets no Intel entry, so every other test sees the runtimes it saw before.
# The package comes with those of its dependencies (libigc, libigdgmm, ...) that this machine has
# not installed; ocloc and the driver find them through INTEL_LIBRARY_PATH. apt-get reads the
# mirror this machine's apt sources name.
# Sets INTEL_OCLOC, INTEL_ICD_LIBRARY and INTEL_LIBRARY_PATH, or INTEL_SKIP_REASON where the
# release has no such package or it cannot be had.
#   include(IntelPackage.cmake); unpack_intel_package(cacheFolder)

# The first line of the command's output; empty when it fails.
function(first_output_line result)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX REPLACE "\n.*" "" output "${output}")
    if(NOT status EQUAL 0)
        set(output "")
    endif()
    set(${result} "${output}" PARENT_SCOPE)
endfunction()

# The package and every package it depends on, however deep, that is not installed here
# (virtual packages left out: apt-cache names their providers too).
function(packages_to_unpack package result)
    execute_process(COMMAND apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts
                            --no-breaks --no-replaces --no-enhances ${package}
                    OUTPUT_VARIABLE tree ERROR_QUIET)
    string(REGEX MATCHALL "(^|\n)[a-z0-9][^ \n<]*" names "${tree}")
    string(REPLACE "\n" "" names "${names}")
    list(REMOVE_DUPLICATES names)
    execute_process(COMMAND dpkg-query -W -f=\${db:Status-Abbrev}\${Package}\n ${names}
                    OUTPUT_VARIABLE states ERROR_QUIET)
    string(REGEX MATCHALL "(^|\n)ii [^\n]+" installed "${states}")
    list(TRANSFORM installed REPLACE "^\n?ii +" "")
    set(missing ${package})
    foreach(name IN LISTS names)
        if(NOT name IN_LIST installed)
            list(APPEND missing ${name})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES missing)
    set(${result} ${missing} PARENT_SCOPE)
endfunction()

# Downloads and unpacks the packages into folder/root; sets `error` to what went wrong, if anything.
function(download_and_unpack folder packages error)
    file(REMOVE_RECURSE ${folder})
    file(MAKE_DIRECTORY ${folder}/debs ${folder}/root)
    execute_process(COMMAND apt-get download ${packages} WORKING_DIRECTORY ${folder}/debs
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
        set(${error} "apt-get download ${packages} failed: ${errors}" PARENT_SCOPE)
        return()
    endif()
    file(GLOB debs ${folder}/debs/*.deb)
    foreach(deb IN LISTS debs)
        execute_process(COMMAND dpkg-deb -x ${deb} ${folder}/root RESULT_VARIABLE status
                        ERROR_VARIABLE errors)
        if(NOT status EQUAL 0)
            set(${error} "dpkg-deb -x ${deb} failed: ${errors}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    file(REMOVE_RECURSE ${folder}/debs)
    set(${error} "" PARENT_SCOPE)
endfunction()

function(unpack_intel_package cacheFolder)
    set(INTEL_OCLOC "" PARENT_SCOPE)
    set(INTEL_ICD_LIBRARY "" PARENT_SCOPE)
    set(INTEL_LIBRARY_PATH "" PARENT_SCOPE)
    first_output_line(version sh -c
        "apt-cache show --no-all-versions intel-opencl-icd 2>/dev/null | sed -n 's/^Version: //p'")
    if(version STREQUAL "")
        first_output_line(release sh -c ". /etc/os-release && echo \"$PRETTY_NAME\"")
        set(INTEL_SKIP_REASON "the package lists of ${release} name no intel-opencl-icd (the Intel OpenCL driver and its offline compiler ocloc)" PARENT_SCOPE)
        return()
    endif()
    string(REGEX REPLACE "[^A-Za-z0-9.+~-]" "_" folderVersion "${version}")
    set(folder ${cacheFolder}/intel-opencl-icd-${folderVersion})
    set(root ${folder}/root)
    if(NOT EXISTS ${folder}/unpacked)
        packages_to_unpack(intel-opencl-icd packages)
        message(STATUS "Unpacking intel-opencl-icd ${version} for the tests: ${packages}")
        download_and_unpack(${folder} "${packages}" error)
        if(NOT error STREQUAL "")
            set(INTEL_SKIP_REASON "${error}" PARENT_SCOPE)
            return()
        endif()
        file(WRITE ${folder}/unpacked "${packages}\n")
    endif()

    file(GLOB ocloc ${root}/usr/bin/ocloc*)
    file(STRINGS ${root}/etc/OpenCL/vendors/intel.icd icdLibrary LIMIT_COUNT 1)
    if(NOT ocloc OR NOT EXISTS ${root}${icdLibrary})
        set(INTEL_SKIP_REASON "intel-opencl-icd ${version} has no ocloc or no ICD library" PARENT_SCOPE)
        return()
    endif()
    list(GET ocloc 0 ocloc)
    file(GLOB_RECURSE libraries LIST_DIRECTORIES false ${root}/lib/*.so* ${root}/usr/lib/*.so*)
    set(libraryPath "")
    foreach(library IN LISTS libraries)
        get_filename_component(libraryFolder ${library} DIRECTORY)
        list(APPEND libraryPath ${libraryFolder})
    endforeach()
    list(REMOVE_DUPLICATES libraryPath)
    string(REPLACE ";" ":" libraryPath "${libraryPath}")
    set(INTEL_OCLOC ${ocloc} PARENT_SCOPE)
    set(INTEL_ICD_LIBRARY ${root}${icdLibrary} PARENT_SCOPE)
    set(INTEL_LIBRARY_PATH "${libraryPath}" PARENT_SCOPE)
    set(INTEL_SKIP_REASON "" PARENT_SCOPE)
endfunction()
