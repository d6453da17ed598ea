// A virtual screen for a script: virtualScreen WIDTHxHEIGHT starts an Xvfb server of that size
// (the one the tests and the benchmark use, VirtualDisplay), prints its display name (":N") on a
// line of its own once it is ready, and stops it when asked to end (SIGTERM, SIGINT, SIGHUP) or
// when the script that started it ends. Exits with 1, the reason on standard error, when the
// server does not start.
#include "VirtualDisplay.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

namespace {

volatile sig_atomic_t endAsked = 0;

void askToEnd(int)
{
    endAsked = 1;
}

const int endSignals[] = {SIGTERM, SIGINT, SIGHUP};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: virtualScreen WIDTHxHEIGHT" << std::endl;
        return 2;
    }
    // A script killed outright takes its screen along: this process is told to end as well.
    const pid_t starter = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != starter)
        return 0;
    // Handlers, not a blocked mask: the server inherits a blocked mask, and would not end on
    // SIGTERM. A signal that comes while the server starts is kept in the flag.
    struct sigaction action {};
    action.sa_handler = askToEnd;
    for (const int signal : endSignals)
        sigaction(signal, &action, nullptr);
    try {
        const VirtualDisplay display(argv[1]);
        std::printf("%s\n", display.name().c_str());
        std::fflush(stdout);
        sigset_t ending, before;
        sigemptyset(&ending);
        for (const int signal : endSignals)
            sigaddset(&ending, signal);
        sigprocmask(SIG_BLOCK, &ending, &before);
        while (!endAsked)
            sigsuspend(&before);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    return 0;
}
