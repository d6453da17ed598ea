#include "PoclWorkerPinning.h"

#include <cstdlib>

PoclWorkerPinning::PoclWorkerPinning()
{
    constexpr int keepTheUsersValue = 0;
    setenv("POCL_AFFINITY", "1", keepTheUsersValue);
}
