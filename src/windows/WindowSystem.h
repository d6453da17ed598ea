#pragma once

#include "FrameExtents.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>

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
    // Whether an EWMH window manager runs, which frames windows once it maps them.
    bool windowManagerRunning() const;
    // This process's window of that title, as the X server knows it; 0 for none.
    unsigned long windowTitled(const std::string& title) const;
    // The frame the window manager has put around the window, once it has.
    std::optional<FrameExtents> frameExtents(unsigned long window) const;

private:
    struct Closer {
        void operator()(_XDisplay* display) const;
    };

    std::unique_ptr<_XDisplay, Closer> connection;
};
