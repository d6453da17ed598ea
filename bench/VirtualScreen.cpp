#include "VirtualScreen.h"

#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// The screen a user has: the program lays its four windows out for it, and Qt scales each
// picture to its window.
const char* const screenSize = "1920x1080x24";

std::string lineFrom(int descriptor, int timeoutMilliseconds)
{
    std::string line;
    pollfd waiting{descriptor, POLLIN, 0};
    char c = 0;
    while (poll(&waiting, 1, timeoutMilliseconds) > 0 && read(descriptor, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

} // namespace

VirtualScreen::VirtualScreen(const std::string& cores)
{
    // The server writes its display number to descriptor 3 when it is ready.
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    server = startProcess(onCores(cores, {"/usr/bin/Xvfb", "-noreset", "-displayfd", "3", "-screen",
                                          "0", screenSize, "-nolisten", "tcp"}),
                          environmentWith({}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    const std::string number = server > 0 ? lineFrom(pipeEnds[0], 10000) : "";
    close(pipeEnds[0]);
    if (!number.empty())
        displayName = ":" + number;
}

VirtualScreen::~VirtualScreen()
{
    if (server <= 0)
        return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}
