#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// This process's environment with the given "NAME=value" entries in place of any of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries);

// Starts command[0] with the given arguments and environment; -1 when it cannot be started.
pid_t startProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                   const posix_spawn_file_actions_t* actions);

// A started process, asked to end (SIGTERM) and waited for when this ends.
class RunningProcess {
public:
    RunningProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                   const posix_spawn_file_actions_t* actions);
    RunningProcess(RunningProcess&& other) noexcept : pid(other.pid), status(other.status) { other.pid = -1; }
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;
    ~RunningProcess() { end(); }

    bool started() const { return pid > 0; }
    pid_t id() const { return pid; }
    bool running();
    // The wait status, once running() has seen the process end.
    const std::optional<int>& waitStatus() const { return status; }
    void end();

private:
    pid_t pid;
    std::optional<int> status;
};

// What a child wrote on its standard output, and when its first output came, from its start.
struct ChildOutput {
    bool succeeded = false; // exited with status 0 after writing something
    double firstOutputMilliseconds = 0;
    std::string text;       // without the line feeds at its end
};

// Runs command to its end with the given environment, standard error thrown away.
ChildOutput outputOf(const std::vector<std::string>& command, const std::vector<std::string>& environment);

// The command that runs command on the cores (a taskset list), or command itself for all cores.
std::vector<std::string> onCores(const std::string& cores, std::vector<std::string> command);

// CPU time (user and system, all threads) that a running process has used so far, in ms.
double cpuMillisecondsOf(pid_t process);
// The same for its main thread alone.
double mainThreadCpuMillisecondsOf(pid_t process);
