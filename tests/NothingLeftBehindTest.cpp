// Tests leave nothing behind: no process (nor a display's lock file) outlives a test process that
// dies, and the caches of the programs they start stay in the build tree.
#include "ChildProcess.h"
#include "DisplayLocks.h"
#include "ProcessStatus.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::vector<ProcessStatus> readChildren(const std::filesystem::path& reportFile)
{
    std::vector<ProcessStatus> children;
    std::ifstream in(reportFile);
    ProcessStatus child;
    while (in >> child.id >> child.startTime)
        children.push_back(child);
    return children;
}

std::vector<ProcessStatus> survivorsAfter(const std::vector<ProcessStatus>& children,
                                          std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::vector<ProcessStatus> survivors;
    do {
        survivors.clear();
        for (const ProcessStatus& child : children)
            if (stillRunning(child))
                survivors.push_back(child);
        if (survivors.empty())
            break;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return survivors;
}

class DyingTestProcess : public ::testing::TestWithParam<const char*> {};

TEST_P(DyingTestProcess, TakesTheProcessesItStartedWithIt)
{
    ScratchDirectory folder;
    const std::filesystem::path reportFile = folder.path() / "children";
    // Its own temporary folders, which it cannot remove as it dies, go into this one.
    const ProcessResult death = runToEnd({DYING_PARENT_PROGRAM, reportFile.string(), GetParam()},
                                         folder.path(), {"TMPDIR=" + folder.path().string()});
    EXPECT_FALSE(death.exited && death.exitStatus == 0) << death.standardError;

    const std::vector<ProcessStatus> children = readChildren(reportFile);
    ASSERT_EQ(children.size(), 2u) << "the display server and the sleeper\n" << death.standardError;
    const std::vector<ProcessStatus> survivors = survivorsAfter(children, 5s);
    for (const ProcessStatus& survivor : survivors) {
        ADD_FAILURE() << "process " << survivor.id << " outlived its test process";
        kill(survivor.id, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, DyingTestProcess, ::testing::Values("segv", "abort", "terminate", "kill"),
                         [](const ::testing::TestParamInfo<const char*>& way) { return std::string(way.param); });

// A window manager's session: the guard's whole tree goes too, however deep, however the test
// process dies.
TEST_P(DyingTestProcess, TakesAWindowManagersSessionWithIt)
{
    ScratchDirectory folder;
    const std::filesystem::path reportFile = folder.path() / "children";
    const ProcessResult death = runToEnd({DYING_PARENT_PROGRAM, reportFile.string(), GetParam(), "desktop"},
                                         folder.path(), {"TMPDIR=" + folder.path().string()}, 120s);
    EXPECT_FALSE(death.exited && death.exitStatus == 0) << death.standardError;

    const std::vector<ProcessStatus> session = readChildren(reportFile);
    // The guard, D-Bus's session runner and daemon, mutter, Xwayland and the command mutter runs.
    ASSERT_GE(session.size(), 5u) << death.standardError;
    // The guard asks for 3 s, then kills: a loaded machine's sanitizer run takes its time.
    for (const ProcessStatus& survivor : survivorsAfter(session, 30s)) {
        const std::optional<ProcessStatus> now = processStatus(survivor.id);
        ADD_FAILURE() << "process " << survivor.id << " outlived its test process (state "
                      << (now ? now->state : '?') << ", parent " << (now ? now->parent : 0) << ")";
        kill(survivor.id, SIGKILL);
    }
    // Nor the lock files and sockets of mutter's Xwayland displays.
    std::set<pid_t> ids;
    for (const ProcessStatus& process : session)
        ids.insert(process.id);
    for (const std::filesystem::path& lock : displayLocksOf(ids)) {
        ADD_FAILURE() << lock << " outlived its test process";
        std::filesystem::remove(displaySocketOf(lock));
        std::filesystem::remove(lock);
    }
}

std::vector<std::string> entriesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        entries.push_back(std::filesystem::relative(entry.path(), folder).string());
    return entries;
}

// The program as the tests run it, with a home folder of its own, on a display of its own until a
// key ends it.
ProcessResult runProgramToKey(const VirtualDisplay& display, const std::filesystem::path& home)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    ChildProcess program({programLayout::programPath()}, folder.path(),
                         {display.environmentEntry(), "HOME=" + home.string()});
    if (!display.waitForWindows({"effect"}, program, 60s)) {
        ADD_FAILURE() << "no window: " << program.standardErrorSoFar();
        return program.wait(0s);
    }
    display.pressKey(display.windowsNamed("effect").front(), "space");
    return program.wait(30s);
}

// The test environment, not the machine's, keeps the program's kernel cache and the like out of
// the home folder, and a session bus of its own (one started by dbus-launch) out of it too.
TEST(TestEnvironment, KeepsTheProgramsCachesOutOfTheHomeFolder)
{
    ScratchDirectory home;
    VirtualDisplay display;
    const ProcessResult result = runProgramToKey(display, home.path());
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;

    EXPECT_EQ(entriesBelow(home.path()), std::vector<std::string>{});
}

// While it lives, this process is the subreaper of everything below it: a process that its
// children leave running when they end becomes its own child, not init's.
class Subreaper {
public:
    Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;
    ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

std::string commandLineOf(pid_t id)
{
    std::ifstream in("/proc/" + std::to_string(id) + "/cmdline");
    std::string line;
    for (std::string word; std::getline(in, word, '\0');)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// Nothing the program starts outlives it, such as a session bus that the D-Bus library Qt loads
// would start through dbus-launch where none is named: what it left running comes to this
// process, and is still here once the program has ended.
TEST(TestEnvironment, LeavesNoProcessOfTheProgramRunning)
{
    const Subreaper reaper;
    ScratchDirectory home;
    VirtualDisplay display;
    std::vector<pid_t> before;
    for (const ProcessStatus& child : childrenOf(getpid()))
        before.push_back(child.id);
    const ProcessResult result = runProgramToKey(display, home.path());
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;

    std::vector<ProcessStatus> leftBehind;
    for (const ProcessStatus& child : childrenOf(getpid()))
        if (std::find(before.begin(), before.end(), child.id) == before.end())
            leftBehind.push_back(child);
    // A process on its way out is given the time to end.
    for (const ProcessStatus& survivor : survivorsAfter(leftBehind, 5s)) {
        ADD_FAILURE() << "process " << survivor.id << " (" << commandLineOf(survivor.id) << ") outlived the program";
        kill(survivor.id, SIGKILL);
    }
    for (const ProcessStatus& child : leftBehind)
        waitpid(child.id, nullptr, 0);
}

} // namespace
