#include "Display.h"

#include "WindowSystem.h"

#include <opencv2/highgui.hpp>

bool Display::desktopAvailable()
{
    return windowSystemReachable();
}

void Display::createWindow(const std::string& name)
{
    cv::namedWindow(name, cv::WINDOW_NORMAL);
}

void Display::show(const std::string& name, const cv::Mat& image)
{
    cv::imshow(name, image);
}

int Display::pollKey(int delayMilliseconds)
{
    return cv::waitKey(delayMilliseconds);
}

bool Display::windowClosed(const std::string& name)
{
    // The window system destroys a closed window by itself: it is no longer visible (a window
    // minimised is still visible), and a window that does not exist is not either.
    return cv::getWindowProperty(name, cv::WND_PROP_VISIBLE) <= 0;
}

void Display::destroyWindow(const std::string& name)
{
    cv::destroyWindow(name);
}
