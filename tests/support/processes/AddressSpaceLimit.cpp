/*
 * Reads the process's own mapped size from /proc and bounds further mappings by it, for one scope.
 */
#include "AddressSpaceLimit.h"

#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

std::uint64_t mappedBytesOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    std::string label;
    std::uint64_t kibibytes = 0;
    while (status >> label) {
        if (label == "VmSize:" && status >> kibibytes)
            return kibibytes * 1024;
        // Drops the rest of the line, so that only first words are taken as labels.
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    throw std::runtime_error("no VmSize in /proc/self/status");
}

AddressSpaceLimit::AddressSpaceLimit(std::uint64_t roomBytes) : limitBytes(mappedBytesOfThisProcess() + roomBytes)
{
    if (getrlimit(RLIMIT_AS, &previous) != 0)
        throw std::runtime_error("getrlimit failed");
    rlimit lowered = previous;
    // Only the soft limit is lowered; with the hard one kept, the destructor may raise it again
    // unprivileged.
    lowered.rlim_cur = limitBytes;
    if (setrlimit(RLIMIT_AS, &lowered) != 0)
        throw std::runtime_error("setrlimit failed");
}

AddressSpaceLimit::~AddressSpaceLimit()
{
    setrlimit(RLIMIT_AS, &previous);
}
