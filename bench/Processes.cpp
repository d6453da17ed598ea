/*
 * Starts child processes with a chosen environment, captures their output and reads the processor
 * time of running ones. Both RunningProcess and outputOf launch through startProcess: the first
 * leaves the child running to be polled and ended, the second reads its standard output to the end
 * and then collects its exit status. The processor times come from the kernel's stat files under
 * /proc.
 */
#include "Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

extern char** environ;

// Copies this process's environment without the variables that entries names, then appends
// entries, so that no name replaced here appears twice. An empty list gives a plain copy.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries)
{
    const auto replaced = [&entries](const char* entry) {
        for (const std::string& replacement : entries) {
            // Each entry must have the form NAME=value. The length includes the equals sign, so
            // that replacing PATH leaves a variable such as PATHS alone.
            const std::size_t nameLength = replacement.find('=') + 1;
            if (std::strncmp(entry, replacement.c_str(), nameLength) == 0)
                return true;
        }
        return false;
    };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry))
            environment.emplace_back(*entry);
    environment.insert(environment.end(), entries.begin(), entries.end());
    return environment;
}

pid_t startProcess(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                   const posix_spawn_file_actions_t* actions)
{
    // posix_spawn takes pointers to writable characters, hence the copies. The pointers are taken
    // once the vectors are complete and stay valid until the call returns.
    std::vector<std::string> arguments = command, entries = environment;
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = -1;
    // posix_spawn does not search PATH, so the first element of command must be a path to the
    // executable.
    if (posix_spawn(&child, argv[0], actions, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return child;
}

RunningProcess::RunningProcess(const std::vector<std::string>& command,
                               const std::vector<std::string>& environment,
                               const posix_spawn_file_actions_t* actions)
    : pid(startProcess(command, environment, actions))
{
}

bool RunningProcess::running()
{
    // A pid of -1 means that the start failed or that end() has finished; a stored status means
    // that the child was already collected and must not be waited for again.
    if (pid <= 0 || status)
        return false;
    int ended = 0;
    // With WNOHANG, waitpid returns 0 at once while the child still runs.
    if (waitpid(pid, &ended, WNOHANG) != pid)
        return true;
    status = ended;
    return false;
}

void RunningProcess::end()
{
    if (!running())
        return;
    kill(pid, SIGTERM);
    // Collects the child so that no zombie remains. Clearing pid afterwards keeps later calls from
    // signalling a number the system may have reused.
    waitpid(pid, nullptr, 0);
    pid = -1;
}

ChildOutput outputOf(const std::vector<std::string>& command, const std::vector<std::string>& environment)
{
    ChildOutput output;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return output;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = startProcess(command, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end before reading, or read would never report the end of
    // the output.
    close(pipeEnds[1]);

    std::optional<double> firstOutput;
    char buffer[512];
    ssize_t count = 0;
    // Output is drained before waitpid: a child that fills the pipe blocks until someone reads,
    // and waiting for it first would never finish.
    while (child > 0 && (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        if (!firstOutput)
            firstOutput = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        output.text.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    // A child that exits with 0 but prints nothing counts as failed, as does one ended by a
    // signal.
    output.succeeded = child > 0 && firstOutput && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    output.firstOutputMilliseconds = firstOutput.value_or(0);
    while (!output.text.empty() && output.text.back() == '\n')
        output.text.pop_back();
    return output;
}

// Cores "0-3" put taskset -c 0-3 in front of the command; an empty string leaves it unpinned.
// taskset replaces itself with the command, so the pid of the started process stays that of the
// command.
std::vector<std::string> onCores(const std::string& cores, std::vector<std::string> command)
{
    if (cores.empty())
        return command;
    command.insert(command.begin(), {"/usr/bin/taskset", "-c", cores});
    return command;
}

namespace {

double cpuMillisecondsIn(const std::string& statFile)
{
    std::ifstream stat(statFile);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    // Index 0 is field 3 of the line, the process state, so field n is found at index n - 3.
    std::vector<std::string> field((std::istream_iterator<std::string>(fields)),
                                   std::istream_iterator<std::string>());
    if (field.size() < 13)
        return 0;
    // utime and stime, fields 14 and 15 of the line, 12 and 13 after the name.
    const double ticks = std::stod(field[11]) + std::stod(field[12]);
    // Clock ticks become milliseconds: 250 ticks at 100 per second are 2500 ms.
    return 1000.0 * ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

double cpuMillisecondsOf(pid_t process)
{
    return cpuMillisecondsIn("/proc/" + std::to_string(process) + "/stat");
}

// The main thread's task number equals the process id, so this stat file counts that thread alone,
// where cpuMillisecondsOf counts all threads of the process.
double mainThreadCpuMillisecondsOf(pid_t process)
{
    const std::string id = std::to_string(process);
    return cpuMillisecondsIn("/proc/" + id + "/task/" + id + "/stat");
}
