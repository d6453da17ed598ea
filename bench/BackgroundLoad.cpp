/*
 * Keeps processors busy by starting one endlessly looping shell for each processor asked for,
 * every one a process of its own.
 */
#include "BackgroundLoad.h"

BackgroundLoad::BackgroundLoad(int busyProcessors)
{
    spinners.reserve(static_cast<std::size_t>(busyProcessors));
    for (int i = 0; i < busyProcessors; ++i)
        spinners.emplace_back(std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"},
                              environmentWith({}), nullptr);
}
