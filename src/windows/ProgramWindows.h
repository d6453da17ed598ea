#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <string>

// The program's windows on the desktop and the keyboard, through OpenCV's window system: the
// frame loop's one way to the screen.
class ProgramWindows {
public:
    virtual ~ProgramWindows() = default;

    // Whether the window system can be reached. Asked before the first window is made: without a
    // desktop the window system would end the process on the first window by itself.
    virtual bool desktopAvailable();
    virtual void createWindow(const std::string& name);
    virtual void show(const std::string& name, const cv::Mat& image);
    // Lays the four windows out, once each shows a picture of that size: two by two inside the
    // screen's work area (WindowGrid), in reading order, as far as the desktop lets a program
    // (layOutWindows).
    virtual void arrangeWindows(const std::array<std::string, 4>& names, const cv::Size& picture);
    // The key pressed within delayMilliseconds, or a negative value for none.
    virtual int pollKey(int delayMilliseconds);
    // Whether the window made by createWindow has been closed since, as a window manager's close
    // button closes it. Asked after a key poll (which handles the window system's events) and
    // before the next show, which would make the window anew.
    virtual bool windowClosed(const std::string& name);
    virtual void destroyWindow(const std::string& name);

private:
    // Handles the window system's events for a moment; a key pressed meanwhile waits for the next
    // poll.
    void handleEvents();

    int keyPressedMeanwhile = -1;
};
