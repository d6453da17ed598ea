/*
 * Releases the owners before std::exit starts destroying thread_local and global objects.
 */
#include "ProgramExit.h"

#include "LiveOpenClOwners.h"

#include <cstdlib>

void exitProgram(int status)
{
    LiveOpenClOwners::releaseAll();
    std::exit(status);
}
