/*
 * Sets PoCL's pinning variable if the process's affinity mask counts as many processors as are
 * online.
 */
#include "PoclWorkerPinning.h"

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

PoclWorkerPinning::PoclWorkerPinning()
{
    constexpr int keepTheUsersValue = 0;
    if (mayRunOnEveryProcessor())
        setenv("POCL_AFFINITY", "1", keepTheUsersValue);
}

bool PoclWorkerPinning::mayRunOnEveryProcessor()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // A mask that cannot be read counts as confined.
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    return CPU_COUNT(&allowed) == sysconf(_SC_NPROCESSORS_ONLN);
}
