#pragma once

#include "FrameExtents.h"
#include "QtPlatform.h"
#include "QtScale.h"
#include "WindowGrid.h"
#include "WindowManagerTraits.h"

#include <opencv2/core.hpp>

#include <optional>

// What the layout chooses by: the platform Qt opened the windows on, and on X the program's own
// connection to the display and what the window manager says and does; natively on Wayland, how
// the compositor shows the first window.
struct DesktopTraits {
    QtPlatform platform = QtPlatform::x11;
    bool xDisplayReached = false;
    WindowManagerTraits windowManager;
    // The window manager keeps a window's size whatever is asked (a tiling one: i3, sway's
    // Xwayland): learnt from its answer to one size asked for.
    bool keepsOwnSizes = false;
    // It shows the first window maximized both ways, which says as much without asking: sway's
    // Xwayland marks its tiles so, and sway its native tiles to Qt. Asked for a size while it
    // changes its layout, sway answers with the size of the layout it is leaving and keeps the
    // window there, cut off in its new tile.
    bool firstMaximized = false;
};

enum class Placement {
    // Nothing is asked: no display of the program's own to learn the screen from, or windows
    // whose sizes the manager shows as its own (maximized).
    none,
    // Sized and placed two by two inside the work area (WindowGrid).
    grid,
    // The grid, then each window that did not go where it was asked made small enough to keep
    // inside the work area where it stands.
    gridKeptInside,
    // The manager's own tiles: Qt is told each window's size as it is, so that it draws for it.
    managersTiles,
    // Native Wayland windows, which the compositor places: sized as the grid would size them.
    sizedOnly,
};

Placement choosePlacement(const DesktopTraits& traits);

// A native Wayland window as Qt has it a moment after the grid's size was asked for it.
struct NativeWindowState {
    cv::Size size;          // in Qt's pixels, without the frame Qt draws around it
    bool maximized = false; // shown maximized or full screen: its size is the compositor's own
    int timesAsked = 0;
};

// How often a native window is asked for its size at most: a compositor that answers each ask
// with the window's earlier size keeps it.
constexpr int nativeAsksAtMost = 3;

// Whether a native window is asked again for the size asked. A compositor may send a window the
// size it had before in a configuration of its own made before it saw the new one (mutter
// activating each new window as it maps it, just as the first pictures are drawn), which Qt takes
// as the compositor's answer: such a window is asked again, unless shown maximized.
bool askedAgain(const NativeWindowState& window, const cv::Size& asked);

// The grid in Qt's pixels, from the work area and the largest frame in the X server's.
WindowGrid gridInQtPixels(const cv::Rect& workArea, const FrameExtents& frame, const QtScale& scale,
                          const cv::Size& picture, const cv::Size& chrome);

// Where the window manager did not put a window where the grid asked (its inside at askedInside,
// in the server's pixels): the window's size in Qt's pixels that keeps all the manager puts
// around it (outer) inside the work area where it stands, with the picture as large as it then
// fits. None where the window went where asked, or already lies inside.
std::optional<cv::Size> sizeKeptInside(const cv::Rect& inside, const cv::Rect& outer, const cv::Point& askedInside,
                                       const cv::Rect& workArea, const QtScale& scale, const cv::Size& picture,
                                       const cv::Size& chrome);
