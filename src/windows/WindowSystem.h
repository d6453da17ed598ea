#pragma once

#include "FrameExtents.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Whether the X display that OpenCV's windows would open on can be connected to, found the way
// the window system itself finds it. Kept apart from Display: the X headers claim that name.
bool windowSystemReachable();

struct _XDisplay;

// A connection of its own to that X display, for what OpenCV does not tell: the screen's work
// area and the window manager's frames. Errors the server reports (a window gone in between) are
// taken quietly, as no answer.
class WindowSystem {
public:
    WindowSystem();

    bool connected() const { return connection != nullptr; }
    // The primary monitor (RandR), less what the window manager reserves for panels and bars
    // (_NET_WORKAREA); the whole screen where nothing else is said.
    cv::Rect workArea() const;
    // Whether an EWMH window manager runs that tells the frames it puts around windows
    // (_NET_FRAME_EXTENTS, set once it maps a window). A tiling window manager or one that draws
    // no frames may not: then there is nothing to wait for.
    bool windowManagerTellsFrames() const;
    // Whether a window manager runs that offers programs no way to move a window
    // (_NET_MOVERESIZE_WINDOW, which every desktop's window manager here offers): one that may place
    // the windows itself (weston), whatever a program asks.
    bool windowManagerPlacesItself() const;
    // This process's windows of these titles, as the X server knows them, in one look at the
    // window tree; 0 for a title without one.
    std::vector<unsigned long> windowsTitled(const std::vector<std::string>& titles) const;
    // The frame the window manager has put around the window, once it has.
    std::optional<FrameExtents> frameExtents(unsigned long window) const;
    // The window's inside on the screen, in the X server's pixels; empty for a window gone.
    cv::Rect windowArea(unsigned long window) const;
    // The window with all the window manager has put around it: the window manager's frame
    // window (with what it draws there besides the frame, such as a shadow), or the window itself
    // where it is not framed; in the X server's pixels, empty for a window gone.
    cv::Rect frameArea(unsigned long window) const;
    // From now on, this connection hears of the window's changes of size and place, so that
    // sizeRefused can tell a window manager's answer to a size asked for.
    void watchConfiguration(unsigned long window) const;
    // Whether the window manager has told the window's size as it was since, in a ConfigureNotify
    // of its own making (ICCCM): how one that keeps its own size (a tiling one) answers a size
    // asked for, and how any tells a window it has only moved.
    bool sizeRefused(unsigned long window, const cv::Size& before) const;

private:
    // Whether an EWMH window manager runs (its check window names itself).
    bool windowManagerRunning() const;
    // Whether an EWMH window manager runs that lists the hint in _NET_SUPPORTED.
    bool windowManagerSupports(const char* hint) const;

    struct Closer {
        void operator()(_XDisplay* display) const;
    };

    std::unique_ptr<_XDisplay, Closer> connection;
};
