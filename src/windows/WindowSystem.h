#pragma once

#include "FrameExtents.h"
#include "WindowManagerTraits.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

// A connection of its own to that X display, for what OpenCV does not tell: the screen's work
// area and the window manager's frames. Errors the server reports (a window gone in between) are
// taken quietly, as no answer.
class WindowSystem {
public:
    WindowSystem();

    // Whether the X display that OpenCV's windows would open on can be connected to, found the
    // way the window system itself finds it.
    static bool reachable();
    bool connected() const { return connection != nullptr; }
    // The primary monitor (RandR), less what the window manager reserves for panels and bars
    // (_NET_WORKAREA); the whole screen where nothing else is said.
    cv::Rect workArea() const;
    // What the window manager says of itself, in one look at the root window's properties.
    WindowManagerTraits windowManager() const;
    // This process's windows of these titles, as the X server knows them, in one look at the
    // window tree; 0 for a title without one.
    std::vector<unsigned long> windowsTitled(const std::vector<std::string>& titles) const;
    // The frame the window manager has put around the window, once it has.
    std::optional<FrameExtents> frameExtents(unsigned long window) const;
    // Whether the window manager shows the window maximized both ways (_NET_WM_STATE), as sway's
    // Xwayland marks each window it tiles: its size is then the manager's own.
    bool maximized(unsigned long window) const;
    // The window's inside on the screen, in the X server's pixels; empty for a window gone.
    cv::Rect windowArea(unsigned long window) const;
    // The window with all the window manager has put around it: the window manager's frame
    // window (with what it draws there besides the frame, such as a shadow), or the window itself
    // where it is not framed; in the X server's pixels, empty for a window gone.
    cv::Rect frameArea(unsigned long window) const;
    // From now on, this connection hears of the window's changes of size and place, so that
    // sizeRefused can tell a window manager's answer to a size asked for.
    void watchConfiguration(unsigned long window) const;
    // Whether the window manager has answered a size asked for with the window's size and place
    // unchanged (before, in the server's pixels), in a ConfigureNotify of its own making: ICCCM's
    // answer of one that grants nothing (a tiling one). A move or a size granted changes either.
    bool sizeRefused(unsigned long window, const cv::Rect& before) const;

private:
    struct Closer {
        void operator()(_XDisplay* display) const;
    };

    std::unique_ptr<_XDisplay, Closer> connection;
};
