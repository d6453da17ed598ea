#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

// A process as /proc shows it.
struct ProcessStatus {
    pid_t id = 0;
    char state = '?'; // 'Z': a zombie, ended and waiting for its parent to collect it
    pid_t parent = 0;
    // Clock ticks from boot to the process's start: tells it from a later process with its id.
    unsigned long long startTime = 0;
};

std::optional<ProcessStatus> processStatus(pid_t id);
// The processes whose parent is parent.
std::vector<ProcessStatus> childrenOf(pid_t parent);
// True while the process that status was read from has not ended (a zombie has).
bool stillRunning(const ProcessStatus& status);

// CPU time (user and system) a process has used so far, all its threads, in ms; 0 once it has gone.
double cpuMillisecondsOf(pid_t process);
// The same for one of its threads (the main thread's id is the process's).
double threadCpuMillisecondsOf(pid_t process, pid_t thread);

// The processors each thread of a process may run on, as /proc lists them ("0-14", "3", ...).
std::vector<std::string> threadProcessorLists(pid_t process);
// The processors of such a list.
std::set<int> processorsIn(const std::string& list);
