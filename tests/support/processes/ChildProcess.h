#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What a finished child process left behind.
struct ProcessResult {
    bool exited = false;   // false: killed by a signal (or by the timeout)
    int exitStatus = -1;   // valid when exited
    int signal = 0;        // valid when not exited
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
};

// Starts a program with its standard output and error captured in files, in a chosen working
// directory, with extra environment entries ("NAME=value"; "NAME=" alone removes NAME).
// A process still running when the object is destroyed is killed.
//
// The process is also killed when the test process dies without running destructors (a crash,
// an abort, std::terminate, SIGKILL). The kernel kills it when the thread that made the object
// ends, not only the process: make the object on the thread that keeps it, and keep it no longer
// than that thread lives.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& command, const std::filesystem::path& workingDirectory,
                 const std::vector<std::string>& environmentChanges = {});
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    bool running();
    pid_t processId() const { return pid; }
    // Waits for the end; past the timeout the process is killed and the result says so.
    ProcessResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::string standardErrorSoFar() const;
    std::string standardOutputSoFar() const;
    // Asks the process to end (SIGTERM), so that it can clean up; kills it past the grace time.
    void terminate(std::chrono::milliseconds grace = std::chrono::seconds(10));

private:
    std::filesystem::path outputFolder;
    pid_t pid = -1;
    std::optional<int> waitStatus;
};

// Runs a command to its end and returns what it left behind.
ProcessResult runToEnd(const std::vector<std::string>& command,
                       const std::filesystem::path& workingDirectory,
                       const std::vector<std::string>& environmentChanges = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The command that runs command on the given processors (a taskset list such as "0,1"), or command
// itself for an empty list. taskset execs the command, so the process is the command itself.
std::vector<std::string> onProcessors(const std::string& processors, std::vector<std::string> command);

// A file's whole content; empty for a file that cannot be read.
std::string readFile(const std::filesystem::path& path);

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDirectory {
public:
    ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};
