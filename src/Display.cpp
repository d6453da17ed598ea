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

void Display::destroyWindow(const std::string& name)
{
    cv::destroyWindow(name);
}
