#include "CheckCall.h"

#include "LiveOpenClOwners.h"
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
    // A check can fail in the middle of a pass, with its commands still under way.
    LiveOpenClOwners::waitForQueuedWork();
    exitProgram(EXIT_FAILURE);
}
