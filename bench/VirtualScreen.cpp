#include "VirtualScreen.h"

#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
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

std::vector<std::string> onCores(const std::string& cores, std::vector<std::string> command)
{
    if (cores.empty())
        return command;
    command.insert(command.begin(), {"/usr/bin/taskset", "-c", cores});
    return command;
}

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

namespace {

double cpuMillisecondsIn(const std::string& statFile)
{
    std::ifstream stat(statFile);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> field((std::istream_iterator<std::string>(fields)),
                                   std::istream_iterator<std::string>());
    if (field.size() < 13)
        return 0;
    // utime and stime, fields 14 and 15 of the line, 12 and 13 after the name.
    const double ticks = std::stod(field[11]) + std::stod(field[12]);
    return 1000.0 * ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

double cpuMillisecondsOf(pid_t process)
{
    return cpuMillisecondsIn("/proc/" + std::to_string(process) + "/stat");
}

double mainThreadCpuMillisecondsOf(pid_t process)
{
    const std::string id = std::to_string(process);
    return cpuMillisecondsIn("/proc/" + id + "/task/" + id + "/stat");
}
