#include "QtScale.h"

#include "WindowSystem.h"

#include <opencv2/highgui.hpp>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

// How long a window manager may take to give a window the size asked for; a tiling one never does.
constexpr std::chrono::seconds resizePatience(2);

// The window's size in the X server once it differs from before, or after the patience. Qt's
// events wait meanwhile: Qt would draw the picture for the size asked, which a window manager
// that keeps its own sizes never gives. A window manager that frames no window (a tiling one: i3,
// sway's Xwayland) tells a size it keeps at once, in a ConfigureNotify of its own making: there
// that answer ends the wait. One that frames its windows sends such notes whenever it moves a
// window, and is given the whole patience.
cv::Size sizeOnceChanged(const WindowSystem& windowSystem, unsigned long window, const cv::Size& before)
{
    const bool refusalTold = !windowSystem.windowManagerTellsFrames();
    const auto deadline = std::chrono::steady_clock::now() + resizePatience;
    cv::Size size = windowSystem.windowArea(window).size();
    while (size == before && !(refusalTold && windowSystem.sizeRefused(window, before)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        size = windowSystem.windowArea(window).size();
    }
    return size;
}

// A factor measured to within error of Qt's own, taken as the round one where that lies within
// the error, else as a little more than measured: a factor taken too large leaves the grid a
// little room, one too small would push it over the work area's edge.
double roundedFactor(double measured, double error)
{
    const double round = std::round(measured * 100) / 100;
    return std::abs(round - measured) <= error ? round : measured + error;
}

// Where the picture's centre lies, in Qt's pixels and in the server's, counted from the screen's
// origin: OpenCV's window puts no bars beside its picture and centres it across its width.
double factorByCentre(const cv::Rect& given, const cv::Rect& picture)
{
    const double centre = picture.x + picture.width / 2.0;
    if (given.empty() || centre < 1)
        return 1;
    const double measured = (given.x + given.width / 2.0) / centre;
    return roundedFactor(measured, measured / centre);
}

} // namespace

// Learnt from what the X server makes of a size asked for, small enough for any screen: a window
// 200 by 400 of Qt's pixels is the factor times that of the server's. Where the window manager
// keeps its own size, the window is given back the size it has, in Qt's pixels as judged by
// where its picture's centre lies, so that Qt draws for the size it has.
QtScale learnQtScale(const WindowSystem& windowSystem, const std::string& name)
{
    const cv::Size asked(200, 400);
    const unsigned long window = windowSystem.windowsTitled({name}).front();
    const cv::Rect given = windowSystem.windowArea(window);
    const cv::Rect picture = cv::getWindowImageRect(name);
    windowSystem.watchConfiguration(window);
    cv::resizeWindow(name, asked);
    const cv::Size taken = sizeOnceChanged(windowSystem, window, given.size());
    if (taken == given.size()) {
        const double factor = factorByCentre(given, picture);
        cv::resizeWindow(name, static_cast<int>(std::lround(given.width / factor)),
                         static_cast<int>(std::lround(given.height / factor)));
        return {factor, false};
    }
    // A size cut down to the screen or raised to a least size keeps no aspect.
    if (std::abs(taken.width * asked.height - taken.height * asked.width) > asked.height)
        return {factorByCentre(given, picture), true};
    const double measured = static_cast<double>(taken.width + taken.height) / (asked.width + asked.height);
    return {roundedFactor(measured, 1.0 / (asked.width + asked.height)), true};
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

cv::Size QtScale::toQt(const cv::Size& size) const
{
    return {static_cast<int>(std::floor(size.width / factor)), static_cast<int>(std::floor(size.height / factor))};
}

cv::Point QtScale::toServer(const cv::Point& point) const
{
    return {static_cast<int>(std::lround(point.x * factor)), static_cast<int>(std::lround(point.y * factor))};
}

cv::Size QtScale::toServer(const cv::Size& size) const
{
    return {static_cast<int>(std::lround(size.width * factor)), static_cast<int>(std::lround(size.height * factor))};
}
