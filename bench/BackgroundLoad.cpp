/*
 * Starts one endless shell loop per requested processor as a child process.
 */
#include "BackgroundLoad.h"

BackgroundLoad::BackgroundLoad(int busyProcessors)
{
    for (int i = 0; i < busyProcessors; ++i)
        spinners.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{"/bin/sh", "-c", "while :; do :; done"}, "/"));
}
