/*
 * Appends one library to the LD_PRELOAD value inherited from the environment.
 */
#include "Preload.h"

#include <cstdlib>

std::string preloadEntryWith(const std::string& library)
{
    const char* already = std::getenv("LD_PRELOAD");
    std::string entry = "LD_PRELOAD=";
    // Unset or empty: no separator is written.
    if (already && *already)
        entry += std::string(already) + ":";
    return entry + library;
}
