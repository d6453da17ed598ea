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

// The command that runs command on the cores (a taskset list), or command itself for all cores.
std::vector<std::string> onCores(const std::string& cores, std::vector<std::string> command);

// CPU time (user and system, all threads) that a running process has used so far, in ms.
double cpuMillisecondsOf(pid_t process);
// The same for its main thread alone.
double mainThreadCpuMillisecondsOf(pid_t process);
