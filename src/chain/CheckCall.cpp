#include "CheckCall.h"

#include "ProgramExit.h"

#include <cstdlib>
#include <iostream>
#include <sstream>

cl_int errorCode = CL_SUCCESS;

void reportFailedCall(const char* file, int line, const char* callText, cl_int status)
{
    std::ostringstream ss;
    ss << "FAILED CALL (at '" << file << "', line " << line << "): " << callText << " failed with "
       << status << ".";
    std::cerr << ss.str() << std::endl;
    exitProgram(EXIT_FAILURE);
}
