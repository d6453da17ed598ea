// The real program, started from scratch working directories.
#include "ChildProcess.h"
#include "ProcessStatus.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> windowTitles{"preview", "converted", "edge", "effect"};

// The real program on the still picture, in a scratch folder, under a display of its own.
struct StillPictureRun {
    StillPictureRun()
    {
        programLayout::addKernelFiles(folder.path());
        programLayout::addPreviewImage(folder.path());
        program.emplace(std::vector<std::string>{programLayout::programPath()}, folder.path(),
                        std::vector<std::string>{display.environmentEntry()});
    }

    ScratchDirectory folder;
    VirtualDisplay display;
    std::optional<ChildProcess> program; // started once the folder holds what it reads
};

// Ended as the user ends it: status 0, and no line but the device's and the missing camera's.
void expectEndedByTheUser(const ProcessResult& result)
{
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
    EXPECT_EQ(result.standardOutput, "");
}

TEST(Program, ShowsFourWindowsUntilAKeyIsPressed)
{
    StillPictureRun run;
    ASSERT_TRUE(run.display.waitForWindows(windowTitles, *run.program, 60s)) << run.program->standardErrorSoFar();
    for (const std::string& title : windowTitles)
        EXPECT_EQ(run.display.windowsNamed(title).size(), 1u) << title;
    EXPECT_TRUE(run.program->running());

    run.display.pressKey(run.display.windowsNamed("effect").front(), "space");
    const ProcessResult result = run.program->wait(30s);
    EXPECT_FALSE(result.timedOut);
    expectEndedByTheUser(result);
}

// Closing any window with the window manager's close button ends the program as a key does.
class ClosedWindow : public testing::TestWithParam<std::string> {};

TEST_P(ClosedWindow, EndsTheProgramAsAKeyDoes)
{
    StillPictureRun run;
    ASSERT_TRUE(run.display.waitForWindows(windowTitles, *run.program, 60s)) << run.program->standardErrorSoFar();
    ASSERT_TRUE(run.display.closeWindow(run.display.windowsNamed(GetParam()).front()));
    const ProcessResult result = run.program->wait(30s);
    EXPECT_FALSE(result.timedOut) << "the closed window came back";
    expectEndedByTheUser(result);
}

INSTANTIATE_TEST_SUITE_P(Windows, ClosedWindow, testing::ValuesIn(windowTitles),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(Program, EndsWithStatusThreeWithoutPreviewImage)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    const ProcessResult result = programLayout::runProgram(folder.path(), {"DISPLAY="});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 3);
    // Without a display a window could not be made without an error line: there is none.
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
    EXPECT_EQ(result.standardOutput, "");
}

TEST(Program, NamesTheKernelFileWhenStartedAwayFromTheSources)
{
    ScratchDirectory folder;
    programLayout::addPreviewImage(folder.path());
    const ProcessResult result = programLayout::runProgram(folder.path(), {"DISPLAY="});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              "Found: CPU device.\ncould not open file src/greyImageFilters.cl -- wrong CWD?\n");
    EXPECT_EQ(result.standardOutput, "");
}

// The program leaves PoCL's worker threads where the system puts them: they stay within the
// processors the program was confined to, and are not pinned unless the user asks PoCL for it
// (POCL_AFFINITY=1 pins them to processors 0, 1, ... whatever the program was confined to).
TEST(Program, LeavesPoclsWorkersOnTheProcessorsItWasGiven)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "needs two processors";
    struct Case {
        const char* name;
        std::vector<std::string> commandPrefix;
        std::vector<std::string> environment;
        bool workersPinned;
    };
    const std::vector<Case> cases{
        {"every processor", {}, {"POCL_AFFINITY="}, false},
        {"confined to processor 0", {"/usr/bin/taskset", "-c", "0"}, {"POCL_AFFINITY="}, false},
        {"the user's POCL_AFFINITY=1", {}, {"POCL_AFFINITY=1"}, true},
    };
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    VirtualDisplay display;
    for (const Case& c : cases) {
        std::vector<std::string> command = c.commandPrefix;
        command.push_back(programLayout::programPath());
        std::vector<std::string> environment = c.environment;
        environment.push_back(display.environmentEntry());
        ChildProcess program(command, folder.path(), environment);
        ASSERT_TRUE(display.waitForWindows(windowTitles, program, 60s)) << c.name << program.standardErrorSoFar();
        const std::vector<std::string> lists = threadProcessorLists(program.processId());
        const auto onOneProcessor = [](const std::string& list) {
            return list.find_first_of(",-") == std::string::npos;
        };
        const long pinned = std::count_if(lists.begin(), lists.end(), onOneProcessor);
        if (c.workersPinned) {
            EXPECT_GE(pinned, 2) << c.name;
        } else if (!c.commandPrefix.empty()) {
            EXPECT_EQ(std::count(lists.begin(), lists.end(), "0"), static_cast<long>(lists.size())) << c.name;
        } else {
            EXPECT_EQ(pinned, 0) << c.name;
        }
        display.pressKey(display.windowsNamed("effect").front(), "space");
        EXPECT_EQ(program.wait(30s).exitStatus, 0) << c.name;
    }
}

} // namespace
