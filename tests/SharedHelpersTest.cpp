// The helpers the tests share with the benchmark and scripts/run.sh: the CPU time /proc shows of a
// process, a virtual display kept on some processors, and the virtual screen's program, which
// leaves no server behind however it is ended.
#include "ChildProcess.h"
#include "ProcessStatus.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The fields of /proc/PID/stat are counted after the command name, which may hold spaces and
// brackets: a spinning shell under such a name.
TEST(CpuTime, GrowsWithWhatAProcessSpendsAndIsZeroOnceItHasGone)
{
    ScratchDirectory folder;
    const std::filesystem::path oddName = folder.path() / "spin) (x y";
    std::filesystem::create_symlink("/bin/sh", oddName);
    const auto started = Clock::now();
    auto spinner = std::make_unique<ChildProcess>(
        std::vector<std::string>{oddName.string(), "-c", "while :; do :; done"}, folder.path());
    const pid_t id = spinner->processId();

    const auto deadline = Clock::now() + 10s;
    while (cpuMillisecondsOf(id) < 100 && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const double first = cpuMillisecondsOf(id);
    // On a busy machine the spinner may wait a while for its next clock ticks.
    const auto laterDeadline = Clock::now() + 10s;
    double second = first;
    while (second < first + 50 && Clock::now() < laterDeadline) {
        std::this_thread::sleep_for(10ms);
        second = cpuMillisecondsOf(id);
    }
    const double mainThread = threadCpuMillisecondsOf(id, id);
    const double elapsed = millisecondsSince(started);

    EXPECT_GE(first, 100) << "a process that spun for up to 10 s";
    EXPECT_GE(second, first + 50) << "a process that spun for up to 10 s more";
    // One processor at most, to a clock tick.
    EXPECT_LE(second, elapsed + 20);
    // The one thread is the whole process, to the clock tick each of the kernel's two counts rounds
    // to, and what it spun between the two readings.
    EXPECT_NEAR(mainThread, second, 20);

    spinner.reset();
    EXPECT_EQ(cpuMillisecondsOf(id), 0);
    EXPECT_EQ(threadCpuMillisecondsOf(id, id), 0);
}

TEST(VirtualDisplayOnProcessors, KeepsItsServerOnThem)
{
    const VirtualDisplay display("800x600", "0");
    const std::vector<std::string> lists = threadProcessorLists(display.serverProcessId());
    ASSERT_FALSE(lists.empty());
    for (const std::string& list : lists)
        EXPECT_EQ(list, "0");
    const ProcessResult geometry = runToEnd({"xdotool", "getdisplaygeometry"}, "/", {display.environmentEntry()});
    EXPECT_EQ(geometry.standardOutput, "800 600\n") << geometry.standardError;
}

// The lines a process wrote, once it has written count of them (or ended first).
std::vector<std::string> firstLines(ChildProcess& process, std::size_t count)
{
    const auto deadline = Clock::now() + 30s;
    std::vector<std::string> lines;
    while (Clock::now() < deadline) {
        lines.clear();
        std::istringstream in(process.standardOutputSoFar());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.size() >= count || !process.running())
            break;
        std::this_thread::sleep_for(20ms);
    }
    return lines;
}

bool goneWithin(const ProcessStatus& process, std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    while (stillRunning(process) && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    return !stillRunning(process);
}

struct ScreenEnd {
    const char* name;
    bool starterKilled; // else the screen's program is sent the signal
    int signal;
};

// The process the lock file of an X display names; 0 where there is none.
pid_t lockHolder(const std::string& display)
{
    std::ifstream lock("/tmp/.X" + display.substr(1) + "-lock");
    pid_t holder = 0;
    lock >> holder;
    return holder;
}

class VirtualScreenProgram : public ::testing::TestWithParam<ScreenEnd> {};

// A screen that answers with its size while it runs, and whose program and server are gone once
// it is ended, or once the script that started it is killed outright.
TEST_P(VirtualScreenProgram, ServesItsScreenUntilEndedAndLeavesNothing)
{
    const ScreenEnd& end = GetParam();
    // The starter, a shell, becomes the screen's program, or keeps it as its child.
    ChildProcess starter({"sh", "-c", end.starterKilled ? VIRTUAL_SCREEN_PROGRAM " 640x480; echo ended"
                                                        : "exec " VIRTUAL_SCREEN_PROGRAM " 640x480"},
                         "/");
    const std::vector<std::string> lines = firstLines(starter, 1);
    ASSERT_EQ(lines.size(), 1u) << starter.standardErrorSoFar();
    const std::string display = lines[0];
    ASSERT_EQ(display.front(), ':') << display;
    const ProcessResult geometry = runToEnd({"xdotool", "getdisplaygeometry"}, "/", {"DISPLAY=" + display});
    EXPECT_EQ(geometry.standardOutput, "640 480\n") << geometry.standardError;

    // The screen's program and its server below the starter, as /proc shows them.
    std::vector<ProcessStatus> left;
    for (const ProcessStatus& child : childrenOf(starter.processId())) {
        left.push_back(child);
        for (const ProcessStatus& grandchild : childrenOf(child.id))
            left.push_back(grandchild);
    }
    ASSERT_EQ(left.size(), end.starterKilled ? 2u : 1u) << "the screen's program and its server";

    const auto signalled = Clock::now();
    kill(starter.processId(), end.signal);
    const ProcessResult ended = starter.wait(30s);
    if (!end.starterKilled) {
        // Its server let end, not killed past its grace time.
        EXPECT_LT(millisecondsSince(signalled), 5000);
        EXPECT_TRUE(ended.exited) << "signal " << ended.signal;
        EXPECT_EQ(ended.exitStatus, 0) << ended.standardError;
    }
    for (const ProcessStatus& process : left) {
        EXPECT_TRUE(goneWithin(process, 5s)) << "process " << process.id << " outlived the screen";
        kill(process.id, SIGKILL);
    }
    // and has removed its lock file, which a killed server leaves behind. Once it is gone, another
    // test's server may take the same display and a lock file of its own.
    const pid_t holder = lockHolder(display);
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const ProcessStatus& process) { return process.id == holder; }))
        << "the lock file of " << display << " still names its server, " << holder;
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, VirtualScreenProgram,
                         ::testing::Values(ScreenEnd{"Terminated", false, SIGTERM},
                                           ScreenEnd{"Interrupted", false, SIGINT},
                                           ScreenEnd{"HungUp", false, SIGHUP},
                                           ScreenEnd{"StarterKilled", true, SIGKILL}),
                         [](const ::testing::TestParamInfo<ScreenEnd>& end) { return std::string(end.param.name); });

TEST(VirtualScreenProgram, SaysWhyWhenItsServerCannotStart)
{
    const ProcessResult result = runToEnd({VIRTUAL_SCREEN_PROGRAM, "not-a-size"}, "/", {}, 60s);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_NE(result.standardError.find("Xvfb did not start"), std::string::npos) << result.standardError;
}

} // namespace
