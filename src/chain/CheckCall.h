#pragma once

#include <CL/opencl.hpp>

// Status of the most recent object-creating OpenCL call that was handed its address.
extern cl_int errorCode;

// Writes the one-line FAILED CALL report and ends the program with status 1 (exitProgram).
[[noreturn]] void reportFailedCall(const char* file, int line, const char* callText, cl_int status);

// Checks an expression that yields an OpenCL status. The report quotes the expression's own
// text and the file and line of the check, which only a macro can capture.
#define CHECK_CALL(call)                                                        \
    do {                                                                        \
        const cl_int checkedStatus = (call);                                    \
        if (checkedStatus != CL_SUCCESS)                                        \
            reportFailedCall(__FILE__, __LINE__, #call, checkedStatus);         \
    } while (false)

// The same check for a call one of whose failures is an expected answer: that status is handed
// back to the caller like success, every other failure is reported.
#define CHECK_CALL_ALLOWING(call, allowedStatus) \
    checkStatusAllowing((call), (allowedStatus), __FILE__, __LINE__, #call)

inline cl_int checkStatusAllowing(cl_int status, cl_int allowedStatus, const char* file, int line,
                                  const char* callText)
{
    if (status != CL_SUCCESS && status != allowedStatus)
        reportFailedCall(file, line, callText, status);
    return status;
}
