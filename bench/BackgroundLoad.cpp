#include "BackgroundLoad.h"

#include "Processes.h"

#include <signal.h>
#include <sys/wait.h>

BackgroundLoad::BackgroundLoad(int busyProcessors)
{
    for (int i = 0; i < busyProcessors; ++i) {
        const pid_t spinner = startProcess({"/bin/sh", "-c", "while :; do :; done"}, environmentWith({}), nullptr);
        if (spinner > 0)
            spinners.push_back(spinner);
    }
}

BackgroundLoad::~BackgroundLoad()
{
    for (const pid_t spinner : spinners) {
        kill(spinner, SIGKILL);
        waitpid(spinner, nullptr, 0);
    }
}
