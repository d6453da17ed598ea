/*
 * Runs a program as a child process with its output sent to files in a temporary folder, so a
 * child that writes a lot never blocks on a full pipe. The constructor starts it, and the other
 * methods poll it, stop it or read those files. They share one recorded wait status: empty until
 * the child has been reaped, and afterwards the sign that its pid must no longer be waited for or
 * signalled. The destructor kills a child that still runs and removes the folder, so output must
 * be read before then.
 */
#include "ChildProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::filesystem::path makeTemporaryFolder()
{
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "edgeInkTest.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Later changes win over earlier ones and over the inherited value. "A=1" sets A, while "A="
// removes it: the equals sign is at index 1, the last of 2 characters. A variable therefore cannot
// be set to an empty value here.
std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes)
{
    std::map<std::string, std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        entries[text.substr(0, text.find('='))] = text;
    }
    for (const std::string& change : changes) {
        const std::size_t equals = change.find('=');
        const std::string name = change.substr(0, equals);
        if (equals == change.size() - 1)
            entries.erase(name);
        else
            entries[name] = change;
    }
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.second);
    return result;
}

// The pointers lead into the given strings, which must stay alive and unchanged while they are
// used. The null at the end marks the end of the list for posix_spawnp.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::filesystem::path& workingDirectory,
                           const std::vector<std::string>& environmentChanges)
    : outputFolder(makeTemporaryFolder())
{
    std::vector<std::string> arguments = command;
    std::vector<std::string> environment = changedEnvironment(environmentChanges);
    std::vector<char*> argumentPointers = pointersTo(arguments);
    std::vector<char*> environmentPointers = pointersTo(environment);
    const std::string outPath = (outputFolder / "stdout").string();
    const std::string errPath = (outputFolder / "stderr").string();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child in this order: the output files are opened before the change of
    // directory, so their paths are resolved from the parent's directory.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    // The error number comes back as the return value, not through errno.
    const int error = posix_spawnp(&pid, argumentPointers[0], &actions, nullptr,
                                   argumentPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + command.front());
}

ChildProcess::~ChildProcess()
{
    if (running()) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(outputFolder, ignored);
}

bool ChildProcess::running()
{
    if (waitStatus)
        return false;
    int status = 0;
    // With WNOHANG the call returns 0 while the child runs, and its pid once it has ended, which
    // also reaps it.
    if (waitpid(pid, &status, WNOHANG) == pid)
        waitStatus = status;
    return !waitStatus;
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds timeout)
{
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Checked again because the loop may also have stopped at the deadline. SIGKILL cannot be
    // caught, so the blocking wait that follows is short.
    if (running()) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        waitStatus = status;
    }
    // A child that returns 3 gives exit status 3 and signal 0; one ended by SIGKILL gives -1 and
    // 9.
    result.exited = WIFEXITED(*waitStatus);
    result.exitStatus = result.exited ? WEXITSTATUS(*waitStatus) : -1;
    result.signal = WIFSIGNALED(*waitStatus) ? WTERMSIG(*waitStatus) : 0;
    result.standardOutput = readFile(outputFolder / "stdout");
    result.standardError = readFile(outputFolder / "stderr");
    return result;
}

// Sends only SIGTERM. A child that outlasts the grace period is left running for wait or the
// destructor to deal with.
void ChildProcess::terminate(std::chrono::milliseconds grace)
{
    if (!running())
        return;
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string ChildProcess::standardErrorSoFar() const
{
    return readFile(outputFolder / "stderr");
}

ProcessResult runToEnd(const std::vector<std::string>& command,
                       const std::filesystem::path& workingDirectory,
                       const std::vector<std::string>& environmentChanges,
                       std::chrono::milliseconds timeout)
{
    ChildProcess process(command, workingDirectory, environmentChanges);
    return process.wait(timeout);
}

ScratchDirectory::ScratchDirectory() : folder(makeTemporaryFolder())
{
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
