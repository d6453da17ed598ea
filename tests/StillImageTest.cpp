// Still images as a user may leave "preview.png": the program shows the ones that have pixels,
// in the chain's form, and ends the run on the ones that have none.
#include "ChildProcess.h"
#include "FrameLoopStandIns.h"
#include "ImageForms.h"
#include "PictureFiles.h"
#include "ProgramLayout.h"
#include "StillImageFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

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

} // namespace
