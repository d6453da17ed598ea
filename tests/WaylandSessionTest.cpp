// The real program in Wayland sessions. With an X display as well (GNOME on Wayland, sway with
// its Xwayland) its windows open through X and are laid out as on X11; under a tiling compositor
// its tiles show the whole picture. With Wayland alone they open natively. Never does a pass
// stop for a second, and a key or a close ends the program as everywhere.
#include "ChildProcess.h"
#include "DesktopSession.h"
#include "DesktopWindows.h"
#include "FaultInjection.h"
#include "FollowedWindows.h"
#include "GridChecks.h"
#include "ProgramLayout.h"
#include "WaylandCompositor.h"
#include "WestonCompositor.h"
#include "WindowManagerClose.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <iostream>
#include <ostream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using gridChecks::windowTitles;

constexpr auto windowsTimeout = 120s;
const cv::Size fullHd(1920, 1080);
const cv::Size vga(640, 480);
const std::string documentedLines = "Found: CPU device.\nNo camera detected\n";

// On Debian 13 with Xwayland, Qt's X event reader writes a note of its own now and then when the
// loop is slow: Qt's line, not the program's, taken out.
std::string withoutQtsQueueNote(std::string standardError)
{
    for (std::size_t at; (at = standardError.find("qt.qpa.events.reader: [heap] ")) != std::string::npos;)
        standardError.erase(at, standardError.find('\n', at) + 1 - at);
    return standardError;
}

// The program on a 640 x 480 picture with the fault layer logging its calls (and failing none),
// and its passes as the layer sees them: three kernel launches each.
class WatchedProgram {
public:
    explicit WatchedProgram(std::vector<std::string> environment)
    {
        programLayout::addKernelFiles(folder.path());
        programLayout::addPreviewImage(folder.path(), vga.width, vga.height);
        const std::vector<std::string> layer = faultInjection::environment(std::nullopt, log());
        environment.insert(environment.end(), layer.begin(), layer.end());
        program.emplace(std::vector<std::string>{programLayout::programPath()}, folder.path(), environment);
    }

    std::filesystem::path log() const { return folder.path() / "calls.log"; }

    // Counts the launches for a while, or until the condition holds (and at least a second); the
    // longest time between two launches once the first came. false when the program ends first.
    template <typename Condition>
    bool watch(std::chrono::seconds timeout, Condition done)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + timeout;
        while (program->running() && std::chrono::steady_clock::now() < deadline) {
            const std::size_t count = faultInjection::callsOf(faultInjection::readLog(log()), "clEnqueueNDRangeKernel").size();
            const auto now = std::chrono::steady_clock::now();
            if (count != launches) {
                if (launches > 0)
                    longestPause = std::max(longestPause, now - lastLaunch);
                launches = count;
                lastLaunch = now;
            }
            if (launches > 0 && now - start > 1s && done())
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return program->running();
    }

    ScratchDirectory folder;
    std::optional<ChildProcess> program;
    std::size_t launches = 0;
    std::chrono::steady_clock::time_point lastLaunch;
    std::chrono::steady_clock::duration longestPause{};
};

double milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The session's variables, WAYLAND_DISPLAY in place of the desktop's empty one.
std::vector<std::string> waylandSession(std::vector<std::string> environment, const std::string& socket)
{
    environment.erase(std::remove(environment.begin(), environment.end(), "WAYLAND_DISPLAY="), environment.end());
    environment.insert(environment.end(), {"WAYLAND_DISPLAY=" + socket, "XDG_SESSION_TYPE=wayland"});
    return environment;
}

// Once the windows have been followed past any wait of the layout: printed, and expected within
// 2 s of the windows' appearing.
void expectLaidOutAtOnce(const FollowedWindows& followed, const char* desktop)
{
    const long long delay = followed.layoutMilliseconds();
    std::cout << "layout " << delay << " ms after the windows appeared (" << desktop << ")" << std::endl;
    EXPECT_LT(delay, 2000) << "the windows were laid out late";
}

TEST(WaylandSession, GnomeOnWaylandLaysTheWindowsOutThroughXWithoutAPause)
{
    DesktopSession desktop(WindowManager::mutterOnWayland, fullHd);
    ASSERT_FALSE(desktop.waylandSocket().empty());
    const DesktopWindows windows(desktop.displayName());
    WatchedProgram run(waylandSession(desktop.environment(), desktop.waylandSocket()));
    const auto laidOut = [&] { return gridChecks::twoByTwo(windows.framedAreas(windowTitles, run.program->processId())); };
    ASSERT_TRUE(run.watch(windowsTimeout, laidOut)) << run.program->standardErrorSoFar();
    // A while longer, past any wait of the layout.
    run.watch(4s, [] { return false; });
    EXPECT_LT(run.longestPause, 1s) << milliseconds(run.longestPause) << " ms without a launch";
    ASSERT_TRUE(windows.waitUntilSideBySide(windowTitles, *run.program, 30s));
    gridChecks::expectTwoByTwoInside(windows.framedAreas(windowTitles, run.program->processId()), cv::Rect({}, fullHd));

    desktop.tool({"xdotool", "windowfocus", "--sync", std::to_string(windows.windowOf("effect", run.program->processId()))});
    desktop.tool({"xdotool", "key", "space"});
    const ProcessResult result = run.program->wait(30s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    EXPECT_EQ(withoutQtsQueueNote(result.standardError), documentedLines);
}

// Ended by closing a window as sway's own command closes it (swaymsg kill): keys typed with
// wtype did not reach the windows under headless sway 1.7.
struct NativeCase {
    const char* name;
    bool userChoseWayland; // QT_QPA_PLATFORM=wayland, with the compositor's X display; else no X display
};

std::ostream& operator<<(std::ostream& out, const NativeCase& c)
{
    return out << c.name;
}

class WaylandAlone : public testing::TestWithParam<NativeCase> {};

// sway tells its windows by their titles.
bool allWindowsThere(const WaylandCompositor& sway)
{
    const std::string tree = sway.message({"-t", "get_tree"}).standardOutput;
    return std::all_of(windowTitles.begin(), windowTitles.end(), [&](const std::string& title) {
        return tree.find("\"name\": \"" + title + "\"") != std::string::npos;
    });
}

TEST_P(WaylandAlone, OpensTheWindowsNativelyWithoutAPauseAndEndsOnAClose)
{
    const NativeCase& c = GetParam();
    WaylandCompositor sway(fullHd, c.userChoseWayland ? WaylandCompositor::XDisplay::xwayland
                                                      : WaylandCompositor::XDisplay::none);
    std::vector<std::string> environment{"WAYLAND_DISPLAY=" + sway.waylandSocket(), "XDG_SESSION_TYPE="};
    if (c.userChoseWayland)
        environment.insert(environment.end(), {"DISPLAY=" + sway.xDisplay(), "QT_QPA_PLATFORM=wayland"});
    else
        environment.push_back("DISPLAY=");
    WatchedProgram run(environment);
    ASSERT_TRUE(run.watch(windowsTimeout, [&] { return allWindowsThere(sway); })) << run.program->standardErrorSoFar();
    run.watch(4s, [] { return false; });
    EXPECT_LT(run.longestPause, 1s) << milliseconds(run.longestPause) << " ms without a launch";
    // Not one of them an X window.
    if (c.userChoseWayland) {
        EXPECT_EQ(DesktopWindows(sway.xDisplay()).windowOf("effect", run.program->processId()), 0ul);
    }

    sway.message({"[title=\"^effect$\"]", "kill"});
    const ProcessResult result = run.program->wait(30s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    EXPECT_EQ(result.standardError, documentedLines);
}

INSTANTIATE_TEST_SUITE_P(Sway, WaylandAlone,
                         testing::Values(NativeCase{"NoXDisplay", false}, NativeCase{"UserChoseWayland", true}),
                         [](const testing::TestParamInfo<NativeCase>& info) { return std::string(info.param.name); });

// Under sway through Xwayland the tiles are sway's: each shows its whole picture, scaled into
// the tile, at every moment, before the layout would have been made and after.
TEST(WaylandSession, SwayThroughXwaylandShowsTheWholePictureInEveryTile)
{
    WaylandCompositor sway(fullHd, WaylandCompositor::XDisplay::xwayland);
    WatchedProgram run({"DISPLAY=" + sway.xDisplay(), "WAYLAND_DISPLAY=" + sway.waylandSocket(), "XDG_SESSION_TYPE=wayland"});
    const pid_t program = run.program->processId();
    FollowedWindows followed(sway.xDisplay());
    const DesktopWindows& windows = followed.windows;
    ASSERT_TRUE(followed.findAll(*run.program, windowsTimeout)) << run.program->standardErrorSoFar();
    followed.expectOneApplication();
    const std::filesystem::path shot = run.folder.path() / "screen.png";
    for (int second = 0; second < 8; ++second) {
        followed.follow(1s);
        ASSERT_EQ(sway.tool({"grim", "-t", "png", shot.string()}).exitStatus, 0);
        const cv::Mat screen = cv::imread(shot.string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(screen.empty());
        // The grey and edge pictures keep no colour of the test picture's.
        for (const std::string title : {"preview", "effect"}) {
            const cv::Rect tile = windows.clientArea(windows.windowOf(title, program)) & cv::Rect({}, fullHd);
            ASSERT_FALSE(tile.empty()) << title;
            const cv::Rect shown = gridChecks::pictureIn(screen(tile));
            EXPECT_FALSE(shown.empty()) << title << " at " << second + 1 << " s";
            EXPECT_NEAR(shown.width, shown.height * vga.width / vga.height, 3)
                << title << " at " << second + 1 << " s: picture " << shown << " in a tile of " << tile.size();
        }
    }
    expectLaidOutAtOnce(followed, "sway through Xwayland");
    sway.message({"[title=\"^effect$\"]", "kill"});
    const ProcessResult result = run.program->wait(30s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    EXPECT_EQ(withoutQtsQueueNote(result.standardError), documentedLines);
}

// weston places each new window itself, where it maps it, and grants an X client its sizes but
// never its places: the windows stay where weston put them, overlapping, each small enough that
// it lies inside the screen with all weston draws around it, and each window that no other covers
// shows its whole picture. One application's windows, laid out at once, ended by a close.
TEST(WaylandSession, WestonThroughXwaylandKeepsEveryWindowInsideTheScreen)
{
    WestonCompositor weston(fullHd);
    WatchedProgram run({"DISPLAY=" + weston.xDisplay(), "WAYLAND_DISPLAY=" + weston.waylandSocket(), "XDG_SESSION_TYPE=wayland"});
    const pid_t program = run.program->processId();
    FollowedWindows followed(weston.xDisplay());
    const DesktopWindows& windows = followed.windows;
    ASSERT_TRUE(followed.findAll(*run.program, windowsTimeout)) << run.program->standardErrorSoFar();
    followed.expectOneApplication();
    followed.follow(5s);
    expectLaidOutAtOnce(followed, "weston");

    std::vector<unsigned long> topLevels;
    for (const std::string& title : windowTitles) {
        topLevels.push_back(windows.topLevelOf(windows.windowOf(title, program)));
        const cv::Rect outer = windows.clientArea(topLevels.back());
        std::cout << title << ": " << windows.clientArea(windows.windowOf(title, program)) << ", with weston's frame "
                  << outer << std::endl;
        EXPECT_FALSE(outer.empty()) << title;
        EXPECT_EQ(outer & cv::Rect({}, fullHd), outer) << title << " with weston's frame " << outer;
    }
    const cv::Mat screen = weston.screenshot();
    ASSERT_FALSE(screen.empty());
    const std::vector<unsigned long> stack = windows.stackingOrder();
    std::size_t uncovered = 0;
    for (std::size_t i = 0; i < windowTitles.size(); ++i) {
        const cv::Rect inside = windows.clientArea(windows.windowOf(windowTitles[i], program));
        const auto above = std::find(stack.begin(), stack.end(), topLevels[i]);
        ASSERT_NE(above, stack.end()) << windowTitles[i];
        const bool covered = std::any_of(std::next(above), stack.end(), [&](unsigned long window) {
            return !(windows.clientArea(window) & inside).empty();
        });
        // The grey and edge pictures keep no colour of the test picture's.
        if (covered || windowTitles[i] == "converted" || windowTitles[i] == "edge")
            continue;
        ++uncovered;
        const cv::Rect shown = gridChecks::pictureIn(screen(inside & cv::Rect({}, fullHd)));
        EXPECT_FALSE(shown.empty()) << windowTitles[i];
        EXPECT_NEAR(shown.width, shown.height * vga.width / vga.height, 3)
            << windowTitles[i] << ": picture " << shown << " in a window of " << inside.size();
    }
    EXPECT_GT(uncovered, 0u) << "every window under another";

    // Headless weston has no keyboard: the window manager's close ends the program instead.
    EXPECT_TRUE(sendWindowClose(weston.xDisplay(), windows.windowOf("effect", program)));
    const ProcessResult result = run.program->wait(30s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    EXPECT_EQ(withoutQtsQueueNote(result.standardError), documentedLines);
}

} // namespace
