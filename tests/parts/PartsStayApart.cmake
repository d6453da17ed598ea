# Fails when one of the program's three parts calls into what another part alone may use: the
# OpenCL chain into X11, Xrandr or OpenCV's windows and camera; the frame source into OpenCL, X11
# or OpenCV's windows; the windows into OpenCL or OpenCV's camera; the standard streams helper, which
# all may use, into none of them. Read from the symbols each built
# library leaves undefined (nm), so that a call made through any header counts.
#
# cmake -DNM=<nm> -DFRAME_SOURCE=<lib> -DOPENCL_CHAIN=<lib> -DWINDOWS=<lib> -DSTANDARD_STREAMS=<lib>
#       -P PartsStayApart.cmake

cmake_minimum_required(VERSION 3.16)

foreach(variable NM FRAME_SOURCE OPENCL_CHAIN WINDOWS STANDARD_STREAMS)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

# Symbols of each library: OpenCL's C calls, Xlib's and Xrandr's, OpenCV's window and camera calls.
set(openclCalls "^cl[A-Z][A-Za-z]*$")
set(x11Calls "^X[A-Z][A-Za-z]*$|^XRR")
set(opencvWindows "^cv::(namedWindow|imshow|waitKey|destroyWindow|resizeWindow|moveWindow|getWindow)")
set(opencvCamera "^cv::VideoCapture::")

set(failures "")
function(check part library)
    execute_process(COMMAND ${NM} --undefined-only --demangle --format=posix ${library}
                    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} could not read ${library}")
    endif()
    string(REPLACE "\n" ";" symbols "${symbols}")
    foreach(line IN LISTS symbols)
        # posix format: "<name> U" (the demangled name may hold spaces).
        string(REGEX REPLACE " U *$" "" name "${line}")
        foreach(pattern IN LISTS ARGN)
            if(name MATCHES "${${pattern}}")
                set(failures "${failures}\n  ${part} calls ${name} (${pattern})" PARENT_SCOPE)
                set(failures "${failures}\n  ${part} calls ${name} (${pattern})")
            endif()
        endforeach()
    endforeach()
endfunction()

check("the OpenCL chain" ${OPENCL_CHAIN} x11Calls opencvWindows opencvCamera)
check("the frame source" ${FRAME_SOURCE} openclCalls x11Calls opencvWindows)
check("the windows" ${WINDOWS} openclCalls opencvCamera)
check("the standard streams" ${STANDARD_STREAMS} openclCalls x11Calls opencvWindows opencvCamera)

if(failures)
    message(FATAL_ERROR "A part calls into another's libraries:${failures}")
endif()
message(STATUS "The three parts and the streams helper keep to their own libraries")
