#pragma once

#include <sys/types.h>

#include <vector>

// Other work on the machine, as a desktop has it: processes that keep a processor busy each,
// stopped when this ends.
class BackgroundLoad {
public:
    explicit BackgroundLoad(int busyProcessors);
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;
    ~BackgroundLoad();

private:
    std::vector<pid_t> spinners;
};
