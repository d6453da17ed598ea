// The frame loop on the real filters, with a stand-in camera and a stand-in desktop.
#include "ChildProcess.h"
#include "FrameLoop.h"
#include "FrameLoopStandIns.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <climits>

namespace {

// A scratch working directory holding "preview.png".
struct StillImageFolder {
    explicit StillImageFolder(const cv::Mat& image)
    {
        cv::imwrite((folder.path() / "preview.png").string(), image);
    }
    ScratchDirectory folder;
};

TEST(FrameLoop, KeyOnTheFirstPollCreatesAndDestroysTheWindowsOnly)
{
    ScriptedCamera camera(true, {colourFrame(16, 12, 1), colourFrame(16, 12, 2)});
    RecordingDisplay display({'q'});
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(display.calls(), callsOfRun(0, true));
    EXPECT_EQ(camera.readCount(), 1u) << "the loop read a frame for a pass that never ran";
    EXPECT_EQ(display.pollDelays(), std::vector<int>{10});
}

TEST(FrameLoop, FirstReadFailingEndsSilentlyWithoutAWindow)
{
    ScriptedCamera camera(true, {});
    RecordingDisplay display({'q'});
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(display.calls().empty());
}

TEST(FrameLoop, ReadFailingAfterSomeFramesEndsAtOnceSilently)
{
    ScriptedCamera camera(true, {colourFrame(16, 12, 1), colourFrame(16, 12, 2), colourFrame(16, 12, 3)});
    RecordingDisplay display({-1, -1, -1, -1, -1});
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardError, "");
    // Two full passes, then the third read fails: no further show, and the windows stay.
    EXPECT_EQ(display.calls(), callsOfRun(2, false));
}

TEST(FrameLoop, FirstCameraFrameOnlyFixesTheSizeAndEveryLaterOneIsFilteredAndShown)
{
    const std::vector<cv::Mat> frames{colourFrame(23, 17, 1), colourFrame(23, 17, 2), colourFrame(23, 17, 3)};
    ScriptedCamera camera(true, frames);
    RecordingDisplay display({-1, -1, 'q'});
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(display.calls(), callsOfRun(2, true));
    const auto passes = display.passes();
    ASSERT_EQ(passes.size(), 2u);
    for (std::size_t pass = 0; pass < passes.size(); ++pass) {
        SCOPED_TRACE(testing::Message() << "pass " << pass);
        EXPECT_TRUE(sameImage(passes[pass].preview, frames[pass + 1]));
        expectPassMatchesReference(passes[pass]);
    }
}

TEST(FrameLoop, StillImageRunsThroughTheChainOnEveryPass)
{
    const cv::Mat image = colourFrame(37, 29, 7);
    StillImageFolder stillImage(image);
    const WorkingDirectory inFolder(stillImage.folder.path());
    ScriptedCamera camera(false, {colourFrame(37, 29, 8)});
    RecordingDisplay display({-1, -1, -1, 'x'});
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardError, noCameraLine);
    EXPECT_EQ(camera.readCount(), 0u) << "a camera that did not open was read";
    EXPECT_EQ(display.calls(), callsOfRun(3, true));
    const auto passes = display.passes();
    ASSERT_EQ(passes.size(), 3u);
    for (const auto& pass : passes) {
        EXPECT_TRUE(sameImage(pass.preview, image));
        expectPassMatchesReference(pass);
    }
}

TEST(FrameLoop, EveryNonNegativePollResultEndsTheLoopAndOnlyNegativeOnesGoOn)
{
    StillImageFolder stillImage(colourFrame(9, 9, 3));
    const WorkingDirectory inFolder(stillImage.folder.path());
    for (const int key : {0, 1, int{'q'}, 27, 255, 256, 0xFF52, 0x10FFFF, INT_MAX}) {
        SCOPED_TRACE(testing::Message() << "key " << key);
        ScriptedCamera camera(false, {});
        RecordingDisplay display({-1, -2, INT_MIN, key});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(display.calls(), callsOfRun(3, true));
    }
}

// A window closed by the window manager ends the loop after the poll that saw it, before any
// window is shown again, as a key does: every window is destroyed and the status is 0.
TEST(FrameLoop, AnyWindowClosedEndsTheLoopAsAKeyDoes)
{
    for (const std::string window : {"preview", "converted", "edge", "effect"}) {
        SCOPED_TRACE(window);
        ScriptedCamera camera(true, {colourFrame(16, 12, 1), colourFrame(16, 12, 2), colourFrame(16, 12, 3)});
        RecordingDisplay display({-1, -1, -1});
        display.closeWindowAtPoll(window, 2);
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(display.calls(), callsOfRun(1, true));
        EXPECT_EQ(camera.readCount(), 2u);
    }
}

// The windows are arranged once, when they first show pictures, for the size of those: a camera
// frame of a new size later leaves them as they are (the user's by then), and a run that ends
// before any picture was shown arranges nothing.
TEST(FrameLoop, ArrangesTheWindowsOnceWhenTheyFirstShowPictures)
{
    ScriptedCamera camera(true, {colourFrame(16, 12, 1), colourFrame(16, 12, 2), colourFrame(24, 20, 3),
                                 colourFrame(24, 20, 4)});
    RecordingDisplay display({-1, -1, -1, 'q'});
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(display.calls(), callsOfRun(3, true));
    ASSERT_EQ(display.arrangements().size(), 1u);
    const RecordingDisplay::Arrangement& arranged = display.arrangements().front();
    // Every call of the first pass, before the next poll.
    EXPECT_EQ(arranged.callsBefore, callsOfRun(1, false).size() - 1) << "not right after the first pictures";
    EXPECT_EQ(arranged.names, (std::array<std::string, 4>{"preview", "converted", "edge", "effect"}));
    EXPECT_EQ(arranged.picture, cv::Size(16, 12));

    ScriptedCamera endedAtOnce(true, {colourFrame(16, 12, 1)});
    RecordingDisplay keyAtOnce({'q'});
    EXPECT_EQ(runLoop(endedAtOnce, keyAtOnce).status, 0);
    EXPECT_TRUE(keyAtOnce.arrangements().empty());
}

TEST(FrameLoop, WithoutADesktopEndsWithOneLineBeforeAnyWindow)
{
    StillImageFolder stillImage(colourFrame(9, 9, 3));
    const WorkingDirectory inFolder(stillImage.folder.path());
    ScriptedCamera camera(false, {});
    RecordingDisplay display({'q'}, false);
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardError,
              noCameraLine + "cannot open the windows: no desktop (the X display cannot be reached)\n");
    EXPECT_TRUE(display.calls().empty());
}

} // namespace
