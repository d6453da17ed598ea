// The real program's windows as native Wayland windows under a floating compositor (weston),
// which places them where it chooses: each is sized as the grid would size it, so that its
// picture shows at its own size where four fit on the screen, else all at the largest scale that
// fits a quarter of it. Measured in what the compositor's output shows.
#include "ChildProcess.h"
#include "GridChecks.h"
#include "ProgramLayout.h"
#include "WestonCompositor.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;

const cv::Size screen(1920, 1080);

struct NativeCase {
    const char* name;
    cv::Size picture;
    bool userChoseWayland; // QT_QPA_PLATFORM=wayland beside the compositor's X display; else none
};

std::ostream& operator<<(std::ostream& out, const NativeCase& c)
{
    return out << c.name;
}

class NativeWayland : public testing::TestWithParam<NativeCase> {};

TEST_P(NativeWayland, SizesEachWindowAsTheGridWouldAndLeavesThePlacesToTheCompositor)
{
    const NativeCase& c = GetParam();
    WestonCompositor weston(screen);
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path(), c.picture.width, c.picture.height);
    std::vector<std::string> environment{"WAYLAND_DISPLAY=" + weston.waylandSocket(), "XDG_SESSION_TYPE="};
    if (c.userChoseWayland)
        environment.insert(environment.end(), {"DISPLAY=" + weston.xDisplay(), "QT_QPA_PLATFORM=wayland"});
    else
        environment.insert(environment.end(), {"DISPLAY=", "QT_QPA_PLATFORM="});
    ChildProcess program({programLayout::programPath()}, folder.path(), environment);

    // Until the window on top shows its picture as the grid sizes it, or long past the windows'
    // first pictures.
    double scale = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        scale = gridChecks::shownScale(weston.screenshot(), c.picture);
        if (gridChecks::scaleOfTheGrid(scale, c.picture, screen))
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(program.running()) << program.standardErrorSoFar();
    std::cout << "a " << c.picture << " picture shown at " << scale << " of its size" << std::endl;
    EXPECT_TRUE(gridChecks::scaleOfTheGrid(scale, c.picture, screen))
        << "a " << c.picture << " picture shown at " << scale << " of its size on a " << screen << " screen";
    program.terminate();
}

INSTANTIATE_TEST_SUITE_P(
    Weston, NativeWayland,
    testing::Values(NativeCase{"SmallPictureAtItsSize", {400, 300}, false},
                    NativeCase{"LargePictureAtTheLargestScaleThatFits", {3840, 2160}, false},
                    NativeCase{"UserChoseWaylandBesideAnXDisplay", {1280, 720}, true}),
    [](const testing::TestParamInfo<NativeCase>& info) { return std::string(info.param.name); });

} // namespace
