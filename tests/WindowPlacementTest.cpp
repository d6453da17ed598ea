// The placement chosen for each desktop the desktop tests run, from what its window manager says
// of itself (as read with xprop -root under Xvfb, Xwayland or the compositor), and the sizes and
// places planned from it.
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

// Named in a failure.
std::ostream& operator<<(std::ostream& out, Placement placement)
{
    const char* const names[] = {"none", "grid", "gridKeptInside", "managersTiles", "sizedOnly"};
    return out << names[static_cast<int>(placement)];
}

namespace {

TEST(WindowPlacement, ChosenForEachDesktopFromWhatItsWindowManagerSays)
{
    struct Case {
        const char* desktop;
        DesktopTraits traits;
        Placement placement;
    };
    const auto onX = [](WindowManagerTraits manager, bool keepsOwnSizes = false) {
        return DesktopTraits{QtPlatform::x11, true, manager, keepsOwnSizes};
    };
    // running, tells frames (_NET_FRAME_EXTENTS), grants moves (_NET_MOVERESIZE_WINDOW)
    const WindowManagerTraits floating{true, true, true};
    const std::vector<Case> cases{
        {"mutter on X11", onX(floating), Placement::grid},
        {"mutter through Xwayland (GNOME on Wayland)", onX(floating), Placement::grid},
        {"xfwm4", onX(floating), Placement::grid},
        {"kwin_x11", onX(floating), Placement::grid},
        {"openbox", onX(floating), Placement::grid},
        // It answers a size asked for with the tile it keeps.
        {"i3", onX({true, false, true}, true), Placement::managersTiles},
        {"sway through Xwayland", onX({true, false, false}, true), Placement::managersTiles},
        // Its tiles shown maximized: nothing asked, whatever an answer would have said.
        {"sway through Xwayland, the window tiled", {QtPlatform::x11, true, {true, false, false}, false, true},
         Placement::none},
        {"mutter, the window maximized", {QtPlatform::x11, true, floating, false, true}, Placement::none},
        {"weston 10 through Xwayland", onX({true, false, false}), Placement::gridKeptInside},
        // Tells its frames as mutter does, yet offers no move: placing the windows itself.
        {"weston 14 through Xwayland", onX({true, true, false}), Placement::gridKeptInside},
        {"a bare X server", onX({}), Placement::grid},
        // The compositor places native windows: mutter (GNOME Shell), kwin_wayland, weston, sway's
        // floating windows, with or without an X display beside.
        {"mutter natively (GNOME Shell on Wayland)", {QtPlatform::wayland, false, {}, false}, Placement::sizedOnly},
        {"kwin_wayland natively", {QtPlatform::wayland, false, {}, false}, Placement::sizedOnly},
        {"sway natively, the window floating", {QtPlatform::wayland, false, {}, false}, Placement::sizedOnly},
        {"sway natively", {QtPlatform::wayland, false, {}, false}, Placement::sizedOnly},
        {"native Wayland beside an X display", {QtPlatform::wayland, true, floating, false}, Placement::sizedOnly},
        // sway shows its native tiles to Qt as maximized windows.
        {"sway natively, the window tiled", {QtPlatform::wayland, false, {}, false, true}, Placement::none},
        {"an X display out of the program's reach", {QtPlatform::x11, false, {}, false}, Placement::none},
        {"another of Qt's platforms", {QtPlatform::other, true, floating, false}, Placement::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(choosePlacement(c.traits), c.placement);
    }
}

// A native window that does not hold the size asked a moment later: mutter's configuration
// crossed the ask (it activates each new window as it maps it, sending the size it had).
TEST(WindowPlacement, AsksANativeWindowAgainWhereTheCompositorsAnswerCrossedTheAsk)
{
    struct Case {
        const char* name;
        NativeWindowState window;
        bool again;
    };
    const cv::Size asked(640, 528);
    const std::vector<Case> cases{
        {"mutter: the size it had before sent back", {{400, 300}, false, 1}, true},
        {"sent back once more", {{400, 300}, false, 2}, true},
        {"kept", {asked, false, 1}, false},
        {"kept, after an ask that crossed", {asked, false, 2}, false},
        {"sway's tile, shown maximized", {{956, 1053}, true, 1}, false},
        {"sent back at every ask: the compositor's size", {{400, 300}, false, nativeAsksAtMost}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(askedAgain(c.window, asked), c.again);
    }
}

TEST(WindowPlacement, PlansTheGridInQtsPixels)
{
    struct Case {
        const char* name;
        cv::Rect workArea; // the server's pixels
        FrameExtents frame; // the server's pixels
        double factor;
        cv::Size picture;
        cv::Size chrome;
        cv::Size window; // Qt's pixels
        cv::Point first;
    };
    const FrameExtents mutterFrame{0, 0, 37, 0};
    const std::vector<Case> cases{
        {"mutter, bound by the height", {0, 0, 1920, 1080}, mutterFrame, 1, {640, 480}, {0, 48}, {606, 503}, {354, 0}},
        {"xfwm4 below its panel", {0, 27, 1920, 1053}, {5, 5, 29, 5}, 1, {640, 480}, {0, 48}, {592, 492}, {358, 27}},
        {"at 2: the picture at 0.98 of Qt's scale", {0, 0, 3840, 2160}, mutterFrame, 2, {640, 480}, {0, 48},
         {630, 521}, {330, 0}},
        // 586 x 500 of the server's pixels.
        {"at 1.25: the frame a pixel more on each side", {0, 0, 1920, 1080}, mutterFrame, 1.25, {640, 480}, {0, 48},
         {469, 400}, {297, 0}},
        // Without a frame too: Qt may round a place either way.
        {"at 1.5, the picture at its size", {0, 0, 3840, 2160}, {}, 1.5, {640, 480}, {0, 59}, {640, 539}, {638, 179}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowGrid grid = gridInQtPixels(c.workArea, c.frame, QtScale{c.factor}, c.picture, c.chrome);
        EXPECT_EQ(grid.windowSize(), c.window);
        EXPECT_EQ(grid.framePosition(0, 0), c.first);
    }
}

// weston at 1920 x 1080 with a 640 x 480 picture: a window left where weston put it is made small
// enough that its frame window (shadow included) ends at the work area's edge.
TEST(WindowPlacement, KeepsAWindowThatWasNotPlacedInsideTheWorkArea)
{
    struct Case {
        const char* name;
        cv::Rect inside;
        cv::Rect outer;
        cv::Point asked;
        double factor;
        std::optional<cv::Size> size;
    };
    const cv::Rect workArea(0, 0, 1920, 1080);
    const std::vector<Case> cases{
        {"over the right edge: bound by the width", {1280, 100, 640, 528}, {1275, 70, 716, 600}, {0, 37}, 1,
         cv::Size(569, 474)},
        {"over the bottom edge: bound by the height", {100, 700, 640, 528}, {95, 670, 716, 600}, {0, 37}, 1,
         cv::Size(386, 338)},
        {"at 2, in Qt's pixels", {1280, 100, 1280, 1056}, {1270, 60, 1300, 1100}, {0, 37}, 2, cv::Size(315, 284)},
        {"where it was asked, within Qt's rounding", {1280, 100, 640, 528}, {1275, 70, 716, 600}, {1282, 98}, 1,
         std::nullopt},
        {"elsewhere, but inside", {100, 100, 640, 528}, {95, 70, 716, 600}, {0, 37}, 1, std::nullopt},
        {"a window gone", {}, {}, {0, 37}, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sizeKeptInside(c.inside, c.outer, c.asked, workArea, QtScale{c.factor}, {640, 480}, {0, 48}), c.size);
    }
}

} // namespace
