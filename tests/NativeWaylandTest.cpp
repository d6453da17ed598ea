// The real program's windows as native Wayland windows under a floating compositor (weston),
// which places them where it chooses: each is sized as the grid would size it, so that its
// picture shows at its own size where four fit on the screen, else all at the largest scale that
// fits a quarter of it. Measured in what the compositor's output shows.
#include "ChildProcess.h"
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

// The scale at which the test picture shows on the screen, as read from the patches of its
// background colour: each patch is a picture, or what another window or the screen's edge leaves
// of one. The compositor puts a window's top-left corner on the screen, so a side that does not
// reach the screen's right or bottom edge is whole; a patch that another window covers reads
// smaller than its picture, so the largest reading is that of a whole picture. 0 for none.
double shownScale(const cv::Mat& capture, const cv::Size& picture)
{
    if (capture.empty())
        return 0;
    const cv::Scalar background(200, 120, 40);
    cv::Mat mask;
    cv::inRange(capture, background - cv::Scalar::all(30), background + cv::Scalar::all(30), mask);
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids);
    double largest = 0;
    for (int label = 1; label < count; ++label) {
        const cv::Rect patch(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                             stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT));
        if (patch.br().y < capture.rows)
            largest = std::max(largest, static_cast<double>(patch.height) / picture.height);
        else if (patch.br().x < capture.cols)
            largest = std::max(largest, static_cast<double>(patch.width) / picture.width);
    }
    return largest;
}

struct NativeCase {
    const char* name;
    cv::Size picture;
    bool userChoseWayland; // QT_QPA_PLATFORM=wayland beside the compositor's X display; else none
};

std::ostream& operator<<(std::ostream& out, const NativeCase& c)
{
    return out << c.name;
}

// Whether a picture shown at that scale is as the grid shows it: at its own size where that fits
// a quarter of the screen with the window's bars (under 80 px of height on every OpenCV here),
// else inside a quarter and bound by its width or by its height less the bars. To the pixel.
bool scaleOfTheGrid(double scale, const cv::Size& picture)
{
    const cv::Size quarter(screen.width / 2, screen.height / 2);
    const int maxBars = 80;
    const double pixel = 1.5 / std::min(picture.width, picture.height);
    if (picture.width <= quarter.width && picture.height <= quarter.height - maxBars)
        return std::abs(scale - 1) <= pixel;
    const cv::Size2d shown(scale * picture.width, scale * picture.height);
    const bool inside = shown.width <= quarter.width + 1 && shown.height <= quarter.height + 1;
    return inside && (shown.width >= quarter.width - 2 || shown.height >= quarter.height - maxBars);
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
        scale = shownScale(weston.screenshot(), c.picture);
        if (scaleOfTheGrid(scale, c.picture))
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(program.running()) << program.standardErrorSoFar();
    std::cout << "a " << c.picture << " picture shown at " << scale << " of its size" << std::endl;
    EXPECT_TRUE(scaleOfTheGrid(scale, c.picture))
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
