#pragma once

#include "FrameExtents.h"

#include <opencv2/core.hpp>

#include <array>
#include <string>

class WindowSystem;

// The desktop windows and the keyboard, through OpenCV's window system.
class Display {
public:
    virtual ~Display() = default;

    // Whether the window system can be reached. Asked before the first window is made: without a
    // desktop the window system would end the process on the first window by itself.
    virtual bool desktopAvailable();
    virtual void createWindow(const std::string& name);
    virtual void show(const std::string& name, const cv::Mat& image);
    // Places the four windows, once each shows a picture of that size, two by two inside the
    // screen's work area (WindowGrid), in reading order.
    virtual void arrangeWindows(const std::array<std::string, 4>& names, const cv::Size& picture);
    // The key pressed within delayMilliseconds, or a negative value for none.
    virtual int pollKey(int delayMilliseconds);
    // Whether the window made by createWindow has been closed since, as a window manager's close
    // button closes it. Asked after a key poll (which handles the window system's events) and
    // before the next show, which would make the window anew.
    virtual bool windowClosed(const std::string& name);
    virtual void destroyWindow(const std::string& name);

private:
    // The largest of the frames the window manager puts around the windows, once it has framed
    // them all (or after a while); none where it tells no frames.
    FrameExtents largestFrame(const WindowSystem& windowSystem, const std::array<std::string, 4>& names);
    // Handles the window system's events for a moment; a key pressed meanwhile waits for the next
    // poll.
    void handleEvents();
    struct GridAsked;
    // A window manager that places the windows itself (weston, as it maps them) takes their sizes
    // but not their places: a window that did not go where the grid asked stays where it is,
    // made small enough to keep inside the work area.
    void keepUnplacedWindowsInside(const WindowSystem& windowSystem, const std::array<std::string, 4>& names,
                                   const GridAsked& asked);
    // Windows Qt opened natively on Wayland, which the compositor places: sized alone.
    void sizeNativeWindows(const std::array<std::string, 4>& names, const cv::Size& picture);

    int keyPressedMeanwhile = -1;
};
