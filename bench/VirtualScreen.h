#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// An Xvfb server of its own for one run of the program, optionally kept on a set of cores (a
// taskset list such as "0,1"; empty for all). Stopped when this ends.
class VirtualScreen {
public:
    explicit VirtualScreen(const std::string& cores);
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;
    ~VirtualScreen();

    bool started() const { return !displayName.empty(); }
    // ":N", for DISPLAY.
    const std::string& name() const { return displayName; }
    pid_t pid() const { return server; }

private:
    pid_t server = -1;
    std::string displayName;
};
