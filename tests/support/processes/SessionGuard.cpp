// Runs a command and takes every process below it along when it ends, however deep: a desktop
// session's D-Bus daemon, window manager and Xwayland included, which outlive their parents.
//   sessionGuard COMMAND [ARGUMENT...]
// As a child subreaper it inherits whatever its descendants leave orphaned. It ends them all
// (SIGTERM, then SIGKILL) when the command ends, when it is asked to end (SIGTERM, SIGINT,
// SIGHUP), and when its own parent dies, even by SIGKILL. Its status is the command's, or 1.
// The X displays' lock files and sockets its processes leave behind (mutter leaves its Xwayland's)
// go with them.
#include "DisplayLocks.h"
#include "ProcessStatus.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

void collectDescendants(pid_t parent, std::vector<pid_t>& found)
{
    for (const ProcessStatus& child : childrenOf(parent)) {
        found.push_back(child.id);
        collectDescendants(child.id, found);
    }
}

// Every process that was a descendant while the guard ended them.
std::set<pid_t> endedProcesses;

// Sends the signal to every descendant, again and again, until none is left or the deadline.
bool signalUntilGone(int signal, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::vector<pid_t> descendants;
        collectDescendants(getpid(), descendants);
        if (descendants.empty())
            return true;
        endedProcesses.insert(descendants.begin(), descendants.end());
        for (const pid_t process : descendants)
            kill(process, signal);
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
}

// Asks first, then kills, and stays until the last one is gone.
void endDescendants()
{
    if (!signalUntilGone(SIGTERM, std::chrono::steady_clock::now() + 3s))
        signalUntilGone(SIGKILL, std::chrono::steady_clock::time_point::max());
}

// A lock file names the process that took the display; those of processes ended here go, with
// the display's socket.
void removeDisplayLocksOfEnded()
{
    std::error_code unreadable;
    for (const std::filesystem::path& lock : displayLocksOf(endedProcesses)) {
        std::filesystem::remove(displaySocketOf(lock), unreadable);
        std::filesystem::remove(lock, unreadable);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: sessionGuard COMMAND [ARGUMENT...]\n");
        return 2;
    }
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, signal);
    sigprocmask(SIG_BLOCK, &handled, nullptr);

    const pid_t parent = getppid();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that died before the signal was asked for sends none.
    if (getppid() != parent)
        return 1;

    const pid_t command = fork();
    if (command == 0) {
        sigprocmask(SIG_UNBLOCK, &handled, nullptr);
        prctl(PR_SET_PDEATHSIG, 0);
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    int status = 1;
    bool commandRunning = command > 0;
    while (commandRunning) {
        int signal = 0;
        sigwait(&handled, &signal);
        if (signal != SIGCHLD)
            break;
        int childStatus = 0;
        for (pid_t ended; (ended = waitpid(-1, &childStatus, WNOHANG)) > 0;)
            if (ended == command) {
                commandRunning = false;
                status = WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : 1;
            }
    }
    endDescendants();
    removeDisplayLocksOfEnded();
    return status;
}
