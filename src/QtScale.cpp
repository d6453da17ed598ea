#include "QtScale.h"

#include "WindowSystem.h"

#include <opencv2/highgui.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// How long a window manager may take to give a window the size asked for.
constexpr std::chrono::milliseconds resizePatience(300);

// The window's size in the X server once it differs from before, or after the patience. Qt's
// events wait meanwhile: Qt would draw the picture for the size asked, which a window manager
// that keeps its own sizes never gives.
cv::Size sizeOnceChanged(const WindowSystem& windowSystem, unsigned long window, const cv::Size& before)
{
    const auto deadline = std::chrono::steady_clock::now() + resizePatience;
    cv::Size size = windowSystem.windowArea(window).size();
    while (size == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        size = windowSystem.windowArea(window).size();
    }
    return size;
}

} // namespace

// Learnt from what the X server makes of two sizes asked for, small enough for any screen: a
// window 200 of Qt's pixels wide, then 200 high, is 200 times the factor of the server's. Where
// the window manager keeps its own size, the window is given back the size it has, in Qt's
// pixels as judged by where its picture's centre lies, so that Qt draws for the size it has.
QtScale learnQtScale(const WindowSystem& windowSystem, const std::string& name)
{
    constexpr int longSide = 200;
    constexpr int shortSide = 100;
    const unsigned long window = windowSystem.windowTitled(name);
    const cv::Rect given = windowSystem.windowArea(window);
    const cv::Rect picture = cv::getWindowImageRect(name);
    cv::resizeWindow(name, shortSide, longSide);
    const cv::Size tall = sizeOnceChanged(windowSystem, window, given.size());
    if (tall != given.size()) {
        cv::resizeWindow(name, longSide, shortSide);
        const cv::Size wide = sizeOnceChanged(windowSystem, window, tall);
        if (wide.width > tall.width && tall.height > wide.height && std::abs(wide.width - tall.height) <= 1)
            return {(wide.width + tall.height) / (2.0 * longSide), true};
    }
    const double centre = picture.x + picture.width / 2.0;
    const double factor = centre > 0 && !given.empty() ? (given.x + given.width / 2.0) / centre : 1;
    cv::resizeWindow(name, static_cast<int>(std::lround(given.width / factor)),
                     static_cast<int>(std::lround(given.height / factor)));
    return {factor, false};
}

cv::Rect QtScale::toQt(const cv::Rect& area) const
{
    const cv::Point topLeft(static_cast<int>(std::ceil(area.x / factor)), static_cast<int>(std::ceil(area.y / factor)));
    const cv::Point bottomRight(static_cast<int>(std::floor(area.br().x / factor)),
                                static_cast<int>(std::floor(area.br().y / factor)));
    return {topLeft, bottomRight};
}

// A fractional factor rounds Qt's sizes and places to the server's pixels either way: a pixel
// more of frame on each side keeps the cells apart.
FrameExtents QtScale::toQt(const FrameExtents& frame) const
{
    const int rounding = factor == std::floor(factor) ? 0 : 1;
    const auto up = [&](int side) { return static_cast<int>(std::ceil(side / factor)) + rounding; };
    return {up(frame.left), up(frame.right), up(frame.top), up(frame.bottom)};
}
