// A test process that dies without running a destructor, for the test of what its children do
// then. It starts a display server and a long-running program, writes their process ids (with
// their start times) to the file it is given, and dies the way it is told:
//   dyingParent REPORT_FILE segv|abort|terminate|kill
// With "desktop" after them it starts a window manager's session instead (GNOME on Wayland: its
// D-Bus daemon, mutter and Xwayland below a session guard) and writes every process below it.
//   dyingParent REPORT_FILE segv|abort|terminate|kill desktop
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "ProcessStatus.h"
#include "VirtualDisplay.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

namespace {

void writeChildren(std::ofstream& out, pid_t parent, bool wholeTree)
{
    for (const ProcessStatus& child : childrenOf(parent)) {
        out << child.id << ' ' << child.startTime << '\n';
        if (wholeTree)
            writeChildren(out, child.id, wholeTree);
    }
}

[[noreturn]] void die(const std::string& way)
{
    if (way == "segv")
        std::raise(SIGSEGV);
    else if (way == "abort")
        std::abort();
    else if (way == "terminate")
        std::terminate();
    else if (way == "kill")
        std::raise(SIGKILL);
    std::cerr << "no such way to die: " << way << '\n';
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    const bool desktop = argc == 4 && std::string(argv[3]) == "desktop";
    if (argc != 3 && !desktop) {
        std::cerr << "usage: dyingParent REPORT_FILE segv|abort|terminate|kill [desktop]\n";
        return 2;
    }
    std::ofstream report(argv[1]);
    if (desktop) {
        DesktopSession session(WindowManager::mutterOnWayland, {1280, 720});
        writeChildren(report, getpid(), true);
        report.close();
        die(argv[2]);
    }
    VirtualDisplay display;
    ChildProcess sleeper({"sleep", "600"}, "/");
    writeChildren(report, getpid(), false);
    report.close();
    die(argv[2]);
}
