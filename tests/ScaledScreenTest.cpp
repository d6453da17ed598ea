// The real program's four windows on scaled screens under mutter on X11: Qt scales its windows
// (by the screen's DPI or by its own variables), and the layout still holds in the screen's real
// pixels: two by two inside the screen, none over another, the picture at Qt's scale of its own
// size where that fits and at the largest scale that fits where it does not.
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "DesktopWindows.h"
#include "GridChecks.h"
#include "ProgramLayout.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using gridChecks::windowTitles;

constexpr auto windowsTimeout = 120s;

struct ScaledCase {
    const char* name;
    cv::Size screen;
    cv::Size picture;
    std::vector<std::string> qtVariables;
    int xftDpi; // the X resource Xft.dpi, as GNOME's settings daemon sets it; 0 for none
    double scale; // Qt's scale of the windows in these settings
};

std::ostream& operator<<(std::ostream& out, const ScaledCase& c)
{
    return out << c.name;
}

class ScaledScreen : public testing::TestWithParam<ScaledCase> {};

TEST_P(ScaledScreen, LaysTheWindowsOutTwoByTwoInTheScreensOwnPixels)
{
    const ScaledCase& c = GetParam();
    DesktopSession desktop(WindowManager::mutter, c.screen);
    if (c.xftDpi > 0) {
        const std::string resource = "Xft.dpi: " + std::to_string(c.xftDpi);
        ASSERT_EQ(desktop.tool({"sh", "-c", "echo '" + resource + "' | xrdb -nocpp -merge -"}).exitStatus, 0);
    }
    const DesktopWindows windows(desktop.displayName());
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path(), c.picture.width, c.picture.height);
    std::vector<std::string> environment = desktop.environment();
    environment.insert(environment.end(), c.qtVariables.begin(), c.qtVariables.end());
    ChildProcess program({programLayout::programPath()}, folder.path(), environment);

    const auto deadline = std::chrono::steady_clock::now() + windowsTimeout;
    while (windows.windowOf("effect", program.processId()) == 0 && program.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(windows.waitUntilSideBySide(windowTitles, program, 60s))
        << "not laid out side by side: " << program.standardErrorSoFar();

    const cv::Rect workArea({}, c.screen);
    const std::vector<cv::Rect> framed = windows.framedAreas(windowTitles, program.processId());
    gridChecks::expectTwoByTwoInside(framed, workArea);

    // The picture as the screen shows it, from a capture of the window.
    const unsigned long preview = windows.windowOf("preview", program.processId());
    const std::filesystem::path capture = folder.path() / "preview-capture.png";
    desktop.tool({"import", "-window", std::to_string(preview), capture.string()});
    const cv::Rect shown = gridChecks::pictureIn(cv::imread(capture.string(), cv::IMREAD_COLOR));
    const cv::Rect inside = windows.clientArea(preview);
    const cv::Size scaledPicture(static_cast<int>(std::lround(c.picture.width * c.scale)),
                                 static_cast<int>(std::lround(c.picture.height * c.scale)));
    const cv::Size chrome = inside.size() - shown.size();
    EXPECT_LE(chrome.width, 1) << "picture " << shown << " in a window of " << inside.size();
    const cv::Size decoration = framed[0].size() - inside.size();
    const bool fits = 2 * (scaledPicture.width + decoration.width) <= workArea.width &&
                      2 * (scaledPicture.height + chrome.height + decoration.height) <= workArea.height;
    if (fits) {
        EXPECT_NEAR(shown.width, scaledPicture.width, 1) << shown;
        EXPECT_NEAR(shown.height, scaledPicture.height, 1) << shown;
    } else {
        EXPECT_LT(shown.width, scaledPicture.width);
        EXPECT_NEAR(shown.width, shown.height * c.picture.width / c.picture.height, 2) << shown;
        // The grid as large as the work area lets it be, less what Qt's pixels round away.
        const int spareWidth = workArea.width - 2 * framed[0].width;
        const int spareHeight = workArea.height - 2 * framed[0].height;
        EXPECT_LE(std::min(spareWidth, spareHeight), 4 * std::ceil(c.scale))
            << "room left on both sides: " << spareWidth << " x " << spareHeight;
    }

    desktop.tool({"xdotool", "windowfocus", "--sync", std::to_string(windows.windowOf("effect", program.processId()))});
    desktop.tool({"xdotool", "key", "space"});
    const ProcessResult result = program.wait(30s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
}

const cv::Size vga(640, 480), hd(1280, 720);
const cv::Size fullHd(1920, 1080), qhd(2560, 1440), uhd(3840, 2160);

INSTANTIATE_TEST_SUITE_P(
    Scales, ScaledScreen,
    testing::Values(ScaledCase{"Dpi192", uhd, vga, {}, 192, 2},
                    ScaledCase{"ScaleFactor2", uhd, vga, {"QT_SCALE_FACTOR=2"}, 0, 2},
                    ScaledCase{"ScaleFactor15Qhd", qhd, vga, {"QT_SCALE_FACTOR=1.5"}, 0, 1.5},
                    ScaledCase{"ScaleFactor15FullHdHd", fullHd, hd, {"QT_SCALE_FACTOR=1.5"}, 0, 1.5},
                    ScaledCase{"ScaleFactor15Fits", uhd, vga, {"QT_SCALE_FACTOR=1.5"}, 0, 1.5},
                    ScaledCase{"ScreenScaleFactors125", fullHd, vga, {"QT_SCREEN_SCALE_FACTORS=1.25"}, 0, 1.25},
                    ScaledCase{"HighDpiScalingDpi192", uhd, hd, {"QT_ENABLE_HIGHDPI_SCALING=1"}, 192, 2}),
    [](const testing::TestParamInfo<ScaledCase>& info) { return std::string(info.param.name); });

} // namespace
