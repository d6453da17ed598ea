#pragma once

#include <opencv2/core.hpp>

#include <string>

// The desktop windows and the keyboard, through OpenCV's window system.
class Display {
public:
    virtual ~Display() = default;

    // Whether the window system can be reached. Asked before the first window is made: without a
    // desktop the window system would end the process on the first window by itself.
    virtual bool desktopAvailable();
    virtual void createWindow(const std::string& name);
    virtual void show(const std::string& name, const cv::Mat& image);
    // The key pressed within delayMilliseconds, or a negative value for none.
    virtual int pollKey(int delayMilliseconds);
    virtual void destroyWindow(const std::string& name);
};
