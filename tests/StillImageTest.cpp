// Still images as a user may leave "preview.png": the program shows the ones that have pixels,
// in the chain's form, and ends the run on the ones that have none.
#include "ChildProcess.h"
#include "FrameLoopStandIns.h"
#include "ImageForms.h"
#include "PictureFiles.h"
#include "ProcessStatus.h"
#include "ProcessorShare.h"
#include "ProgramLayout.h"
#include "StillImageFiles.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <thread>

using pictureFiles::pngHeaderOnly;

namespace {

// A "preview.png" as a user may leave it, and what the program makes of it.
struct StillImageCase {
    std::string name;
    std::function<void(const std::filesystem::path&)> write;
    int status;
    std::string lineAfterNoCamera;
    cv::Mat expectedColour; // shown in "preview" when the run goes on
};

std::vector<StillImageCase> stillImageCases()
{
    const cv::Mat colour = colourFrame(21, 13, 3);
    const cv::Mat grey = greyFrame(21, 13, 4);
    const auto nothing = [](const std::filesystem::path&) {};
    return {
        {"missing", nothing, 3, "", {}},
        {"empty file", writesBytes(""), 3, "", {}},
        {"truncated PNG", writesBytes(truncatedPng()), 3, "", {}},
        {"not an image", writesBytes("this is no picture\n"), 3, "", {}},
        {"a directory", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }, 3, "", {}},
        {"over the image library's pixel limit", writesBytes(pngHeaderOnly(40000, 40000)), 3,
         tooLargeForTheImageLibrary, {}},
        {"one pixel", writesImage(colourFrame(1, 1, 6)), 0, "", colourFrame(1, 1, 6)},
        {"colour", writesImage(colour), 0, "", colour},
        {"grey", writesImage(grey), 0, "", replicated(grey)},
        {"16-bit grey", writesImage(sixteenBit(grey)), 0, "", replicated(grey)},
        {"16-bit colour", writesImage(sixteenBit(colour)), 0, "", colour},
        {"with alpha", writesImage(withAlpha(colour)), 0, "", colour},
    };
}

TEST(StillImage, IsShownWhereItHasPixelsAndEndsTheRunWhereItHasNone)
{
    for (const StillImageCase& stillImage : stillImageCases()) {
        SCOPED_TRACE(stillImage.name);
        ScratchDirectory folder;
        stillImage.write(folder.path() / "preview.png");
        const WorkingDirectory inFolder(folder.path());
        ScriptedCamera camera(false, {});
        RecordingDisplay display({-1, 'q'});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, stillImage.status);
        EXPECT_EQ(result.standardError, noCameraLine + stillImage.lineAfterNoCamera);
        if (stillImage.status != 0) {
            EXPECT_TRUE(display.calls().empty());
            continue;
        }
        const auto passes = display.passes();
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_TRUE(sameImage(passes[0].preview, stillImage.expectedColour));
        expectPassMatchesReference(passes[0]);
    }
}

// A "preview.png" that is no regular file has no pixels: the program ends at once, as it does on a
// missing one, instead of waiting in its open for a writer that never comes or reading a device
// that never ends.
TEST(StillImage, ThatIsNoRegularFileEndsTheProgramAtOnce)
{
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
        {"a directory", [](const fs::path& path) { fs::create_directory(path); }},
        {"a device", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory folder;
        programLayout::addKernelFiles(folder.path());
        c.make(folder.path() / "preview.png");
        const ProcessResult result =
            runToEnd({programLayout::programPath()}, folder.path(), {"DISPLAY="}, std::chrono::seconds(20));
        EXPECT_FALSE(result.timedOut);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
    }
}

// The still picture is shown on the processors its passes need, all of the program's threads
// together, as many as the share chooses for its size: the program run on every processor this
// test may use, under an X server of its own.
TEST(StillImage, IsShownOnTheProcessorsItsPassesNeed)
{
    using namespace std::chrono_literals;
    cpu_set_t givenSet;
    ASSERT_EQ(sched_getaffinity(0, sizeof givenSet, &givenSet), 0);
    const int given = CPU_COUNT(&givenSet);
    if (given < 4)
        GTEST_SKIP() << "needs four processors";
    const struct {
        int width, height;
    } sizes[] = {{640, 480}, {1920, 1080}};
    VirtualDisplay display;
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const std::size_t expected =
            shareFor({std::uint64_t(size.width) * size.height, false, std::size_t(given), given}).processors;
        ScratchDirectory folder;
        programLayout::addKernelFiles(folder.path());
        programLayout::addPreviewImage(folder.path(), size.width, size.height);
        ChildProcess program({programLayout::programPath()}, folder.path(), {display.environmentEntry()});
        ASSERT_TRUE(display.waitForWindows({"preview", "converted", "edge", "effect"}, program, 60s))
            << program.standardErrorSoFar();
        std::vector<std::string> lists;
        const auto keptAlike = [&] {
            lists = threadProcessorLists(program.processId());
            return !lists.empty() && std::all_of(lists.begin(), lists.end(), [&](const std::string& list) {
                return list == lists.front() && processorsIn(list).size() == expected;
            });
        };
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!keptAlike() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(keptAlike()) << lists.size() << " threads, on: " << testing::PrintToString(lists);
        display.pressKey(display.windowsNamed("effect").front(), "space");
        EXPECT_EQ(program.wait(30s).exitStatus, 0);
    }
}

} // namespace
