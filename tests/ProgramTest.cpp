// The real program, started from scratch working directories.
#include "ChildProcess.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using namespace std::chrono_literals;

const std::vector<std::string> windowTitles{"preview", "converted", "edge", "effect"};

TEST(Program, ShowsFourWindowsUntilAKeyIsPressed)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    VirtualDisplay display;

    ChildProcess program({programLayout::programPath()}, folder.path(), {display.environmentEntry()});
    ASSERT_TRUE(display.waitForWindows(windowTitles, program, 60s)) << program.standardErrorSoFar();
    for (const std::string& title : windowTitles)
        EXPECT_EQ(display.windowsNamed(title).size(), 1u) << title;
    EXPECT_TRUE(program.running());

    display.pressKey(display.windowsNamed("effect").front(), "space");
    const ProcessResult result = program.wait(30s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
    EXPECT_EQ(result.standardOutput, "");
}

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

} // namespace
