// A test process that dies without running a destructor, for the test of what its children do
// then. It starts a display server and a long-running program, writes their process ids (with
// their start times) to the file it is given, and dies the way it is told:
//   dyingParent REPORT_FILE segv|abort|terminate|kill
#include "ChildProcess.h"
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

void writeChildren(const std::string& path)
{
    std::ofstream out(path);
    for (const ProcessStatus& child : childrenOf(getpid()))
        out << child.id << ' ' << child.startTime << '\n';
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
    if (argc != 3) {
        std::cerr << "usage: dyingParent REPORT_FILE segv|abort|terminate|kill\n";
        return 2;
    }
    VirtualDisplay display;
    ChildProcess sleeper({"sleep", "600"}, "/");
    writeChildren(argv[1]);
    die(argv[2]);
}
