// The first pass on a picture of a new size has PoCL compile the kernels' work-group code, which it
// keeps in its cache from then on: a user's first run, which falls between the windows' appearing
// and their layout. Made once, on a bare display, before the desktop tests that time the layout
// start (a CTest fixture).
#include "ChildProcess.h"
#include "FollowedWindows.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// The largest picture whose windows' layout the desktop tests time.
constexpr int pictureWidth = 640;
constexpr int pictureHeight = 480;

TEST(KernelCacheOnAScreen, HoldsTheFirstPassOfTheTimedPictureSize)
{
    const VirtualDisplay display("1280x1024");
    const ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path(), pictureWidth, pictureHeight);
    ChildProcess program({programLayout::programPath()}, folder.path(), {display.environmentEntry(), "WAYLAND_DISPLAY="});
    FollowedWindows followed(display.name());
    ASSERT_TRUE(followed.findAll(program, 120s)) << program.standardErrorSoFar();
    EXPECT_TRUE(followed.waitForDrawings(program, "effect", 2, 120s)) << program.standardErrorSoFar();
    display.pressKey(std::to_string(followed.window("effect")), "space");
    const ProcessResult result = program.wait(30s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
}

} // namespace
