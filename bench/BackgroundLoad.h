#pragma once

#include "ChildProcess.h"

#include <memory>
#include <vector>

// Other work on the machine, as a desktop has it: processes that keep a processor busy each,
// stopped when this ends.
class BackgroundLoad {
public:
    explicit BackgroundLoad(int busyProcessors);

private:
    std::vector<std::unique_ptr<ChildProcess>> spinners;
};
