/*
 * Runs programs as children of the test process, with their output going to files in a temporary
 * folder. The constructor prepares everything in the parent, forks, and waits on a pipe until the
 * child has either become the command or reported an error, so a made object has a started program
 * behind it. After that, running() polls and reaps the child, and the waiting and ending methods
 * build on it. The wait status is kept once known, because a child can be reaped only once.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::filesystem::path makeTemporaryFolder()
{
    // mkdtemp replaces the X's in the string itself, so the pattern must be writable and holds the
    // folder's real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "edgeInkTest.XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

std::vector<std::string> changedEnvironment(const std::vector<std::string>& changes)
{
    // Keyed by name, so that a change replaces the inherited entry instead of standing beside it.
    // With HOME=/a inherited, the change "HOME=/b" leaves HOME=/b alone, and "HOME=" drops the
    // entry.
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

// The pointers lead into the strings given, which must stay alive and unchanged until the exec.
// The null at the end is how execve finds the end of the list.
std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The program file a name stands for, searched along PATH as a shell would; empty when there is
// none. Done before the fork, as the child may not allocate.
std::string executablePath(const std::string& name)
{
    // A name with a slash is not searched for. A relative one is resolved by execve after the
    // child's chdir, so against the child's working directory.
    if (name.find('/') != std::string::npos)
        return name;
    const char* searchPath = std::getenv("PATH");
    std::istringstream folders(searchPath ? searchPath : "/bin:/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        std::error_code ignored;
        if (std::filesystem::is_regular_file(candidate, ignored) && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return {};
}

// Both ends of a pipe that closes on exec: the child writes its errno into it when it cannot
// become the command, so the parent learns of that as it would from posix_spawn.
class StartReport {
public:
    StartReport()
    {
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a pipe");
    }
    StartReport(const StartReport&) = delete;
    StartReport& operator=(const StartReport&) = delete;
    ~StartReport()
    {
        closeEnd(0);
        closeEnd(1);
    }

    int writeEnd() const { return ends[1]; }
    void closeEnd(int end)
    {
        if (ends[end] >= 0)
            close(ends[end]);
        // The mark -1 keeps the destructor from closing the same number again, which by then might
        // belong to another file.
        ends[end] = -1;
    }
    // The child's errno, or 0 when it reached exec (the write end closed without a word).
    int childError()
    {
        // The parent's own write end has to go first: while it is open, the read below would never
        // see the end of the pipe after a successful exec.
        closeEnd(1);
        int error = 0;
        ssize_t got = 0;
        do
            got = read(ends[0], &error, sizeof error);
        while (got < 0 && errno == EINTR);
        return got == sizeof error ? error : 0;
    }

private:
    int ends[2] = {-1, -1};
};

// Everything the child needs, made before the fork.
struct StartPlan {
    // The pointers are borrowed from the constructor's locals; the fork gives the child its own
    // copy of that memory.
    const char* program;
    char* const* arguments;
    char* const* environment;
    const char* standardOutput;
    const char* standardError;
    const char* workingDirectory;
    // Taken before the fork, for the child to compare with getppid().
    pid_t parent;
    int reportPipe;
};

bool openAs(int descriptor, const char* path, int flags)
{
    const int opened = open(path, flags, 0644);
    // open gives the lowest free number. If the test process itself runs with descriptor 0 closed,
    // the file may land on 0 directly, and closing it after a dup2 onto itself would lose it. A
    // failed open gives -1, which never equals the descriptor wanted.
    if (opened < 0 || opened == descriptor)
        return opened == descriptor;
    const bool moved = dup2(opened, descriptor) == descriptor;
    close(opened);
    return moved;
}

// Runs in the forked child, which must make only async-signal-safe calls: the test process's
// other threads (the OpenCL runtime's, the image library's) may have held locks at the fork.
[[noreturn]] void becomeCommand(const StartPlan& plan)
{
    // A parent that died before prctl took effect sends no signal; the child then sees a new
    // parent and ends on its own.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == plan.parent &&
        openAs(0, "/dev/null", O_RDONLY) &&
        openAs(1, plan.standardOutput, O_WRONLY | O_CREAT | O_TRUNC) &&
        openAs(2, plan.standardError, O_WRONLY | O_CREAT | O_TRUNC) && chdir(plan.workingDirectory) == 0)
        execve(plan.program, plan.arguments, plan.environment);
    // A changed parent sets no errno, and a 0 sent through the pipe would read as success, so
    // ESRCH stands in.
    const int error = errno != 0 ? errno : ESRCH;
    [[maybe_unused]] const ssize_t written = write(plan.reportPipe, &error, sizeof error);
    // _exit skips the exit handlers and stream buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
}

} // namespace

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ChildProcess::ChildProcess(const std::vector<std::string>& command,
                           const std::filesystem::path& workingDirectory,
                           const std::vector<std::string>& environmentChanges)
    : outputFolder(makeTemporaryFolder())
{
    // Copied because execve takes pointers to non-const text.
    std::vector<std::string> arguments = command;
    std::vector<std::string> environment = changedEnvironment(environmentChanges);
    std::vector<char*> argumentPointers = pointersTo(arguments);
    std::vector<char*> environmentPointers = pointersTo(environment);
    const std::string program = executablePath(command.front());
    const std::string outPath = (outputFolder / "stdout").string();
    const std::string errPath = (outputFolder / "stderr").string();
    StartReport report;
    const StartPlan plan{program.c_str(), argumentPointers.data(), environmentPointers.data(),
                         outPath.c_str(), errPath.c_str(), workingDirectory.c_str(), getpid(),
                         report.writeEnd()};

    // Without a program file pid keeps its initial -1, which leads past the next two conditions to
    // the throw.
    if (!program.empty())
        pid = fork();
    if (pid == 0)
        becomeCommand(plan);
    if (pid > 0 && report.childError() != 0) {
        // The child is about to exit after its report; reaping it here leaves no zombie.
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    if (pid < 0) {
        // A constructor that throws gets no destructor call, so the folder is removed here.
        std::error_code ignored;
        std::filesystem::remove_all(outputFolder, ignored);
        throw std::runtime_error("cannot start " + command.front());
    }
}

ChildProcess::~ChildProcess()
{
    // running() has just reaped the child if it had ended. The signal is sent only to one not yet
    // reaped, whose id the system cannot have given to another process.
    if (running()) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(outputFolder, ignored);
}

bool ChildProcess::running()
{
    // Once reaped, the id may be reused, so it is not asked about again.
    if (waitStatus)
        return false;
    int status = 0;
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
    // Asked once more after the loop, so a process that ended just at the deadline counts as
    // finished and not as timed out.
    if (running()) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        waitStatus = status;
    }
    // A timed-out process usually gives exited false, exitStatus -1 and signal 9, from the SIGKILL
    // above.
    result.exited = WIFEXITED(*waitStatus);
    result.exitStatus = result.exited ? WEXITSTATUS(*waitStatus) : -1;
    result.signal = WIFSIGNALED(*waitStatus) ? WTERMSIG(*waitStatus) : 0;
    result.standardOutput = readFile(outputFolder / "stdout");
    result.standardError = readFile(outputFolder / "stderr");
    return result;
}

void ChildProcess::terminate(std::chrono::milliseconds grace)
{
    if (!running())
        return;
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // Each running() call also reaps, so a process that heeds the signal ends this wait within
    // about 10 ms instead of using up the grace time.
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string ChildProcess::standardErrorSoFar() const
{
    return readFile(outputFolder / "stderr");
}

std::string ChildProcess::standardOutputSoFar() const
{
    return readFile(outputFolder / "stdout");
}

ProcessResult runToEnd(const std::vector<std::string>& command,
                       const std::filesystem::path& workingDirectory,
                       const std::vector<std::string>& environmentChanges,
                       std::chrono::milliseconds timeout)
{
    // The result holds copies of the output, so it outlasts the process object and its folder.
    ChildProcess process(command, workingDirectory, environmentChanges);
    return process.wait(timeout);
}

std::vector<std::string> onProcessors(const std::string& processors, std::vector<std::string> command)
{
    // With "0,1", the command {"ls", "-l"} becomes {"taskset", "-c", "0,1", "ls", "-l"}.
    if (!processors.empty())
        command.insert(command.begin(), {"taskset", "-c", processors});
    return command;
}

ScratchDirectory::ScratchDirectory() : folder(makeTemporaryFolder())
{
}

ScratchDirectory::~ScratchDirectory()
{
    // The overload with an error code does not throw for a file it cannot remove; an exception
    // leaving a destructor would end the test process.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
