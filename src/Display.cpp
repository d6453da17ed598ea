#include "Display.h"

#include "QtPlatform.h"
#include "WindowGrid.h"
#include "WindowSystem.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

namespace {

// How long the window manager may take to frame the new windows.
constexpr std::chrono::seconds framingPatience(3);

// The room OpenCV's window takes around its picture (toolbar, status bar), which differs between
// its releases: asked of the window itself. Its picture keeps its aspect inside the room a size
// leaves, so a window just as wide as a picture and much taller is bound by its width, one much
// wider by its height. Sizes below the picture's own, since a window larger than its picture does
// not always scale it up. A side that does not tell counts as no room.
cv::Size measureChrome(const std::string& name, const cv::Size& probe)
{
    constexpr int spare = 200;
    cv::resizeWindow(name, probe.width, probe.height + spare);
    const int byWidth = probe.width - cv::getWindowImageRect(name).width;
    cv::resizeWindow(name, probe.width + spare, probe.height);
    const int byHeight = probe.height - cv::getWindowImageRect(name).height;
    const auto told = [&](int room, int side) { return room > 0 && room < side ? room : 0; };
    return {told(byWidth, probe.width), told(byHeight, probe.height)};
}

FrameExtents largest(const FrameExtents& a, const FrameExtents& b)
{
    return {std::max(a.left, b.left), std::max(a.right, b.right), std::max(a.top, b.top),
            std::max(a.bottom, b.bottom)};
}

// How long a window manager may take to give a window the size asked for.
constexpr std::chrono::milliseconds resizePatience(300);

// Qt's pixels, in which OpenCV sizes and places its windows, against the X server's: Qt scales
// its windows on a screen of high density, by the screen's DPI or by its own variables.
struct QtScale {
    double factor = 1;
    // Whether the window manager gives a window the size asked for: a tiling one keeps its own.
    bool sizesTaken = true;

    cv::Rect toQt(const cv::Rect& area) const
    {
        const cv::Point topLeft(static_cast<int>(std::ceil(area.x / factor)), static_cast<int>(std::ceil(area.y / factor)));
        const cv::Point bottomRight(static_cast<int>(std::floor(area.br().x / factor)),
                                    static_cast<int>(std::floor(area.br().y / factor)));
        return {topLeft, bottomRight};
    }
    // A fractional factor rounds Qt's sizes and places to the server's pixels either way: a pixel
    // more of frame on each side keeps the cells apart.
    FrameExtents toQt(const FrameExtents& frame) const
    {
        const int rounding = factor == std::floor(factor) ? 0 : 1;
        const auto up = [&](int side) { return static_cast<int>(std::ceil(side / factor)) + rounding; };
        return {up(frame.left), up(frame.right), up(frame.top), up(frame.bottom)};
    }
};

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

// Learnt from what the X server makes of two sizes asked for, small enough for any screen: a
// window 200 of Qt's pixels wide, then 200 high, is 200 times the factor of the server's. Where
// the window manager keeps its own size, the window is given back the size it has, in Qt's
// pixels as judged by where its picture's centre lies, so that Qt draws for the size it has.
QtScale learnScale(const WindowSystem& windowSystem, const std::string& name)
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

} // namespace

bool Display::desktopAvailable()
{
    return qtPlatform() == QtPlatform::wayland ? waylandDisplayReachable() : windowSystemReachable();
}

void Display::createWindow(const std::string& name)
{
    cv::namedWindow(name, cv::WINDOW_NORMAL);
}

void Display::show(const std::string& name, const cv::Mat& image)
{
    cv::imshow(name, image);
}

void Display::arrangeWindows(const std::array<std::string, 4>& names, const cv::Size& picture)
{
    if (qtPlatform() != QtPlatform::x11)
        return sizeNativeWindows(names, picture);
    const WindowSystem windowSystem;
    if (!windowSystem.connected())
        return;
    // A window manager frames a window once it maps it; until then the frame is not known.
    const bool framed = windowSystem.windowManagerRunning();
    FrameExtents frame;
    const auto deadline = std::chrono::steady_clock::now() + framingPatience;
    for (const std::string& name : names) {
        std::optional<FrameExtents> extents;
        while (framed && !(extents = windowSystem.frameExtents(windowSystem.windowTitled(name))) &&
               std::chrono::steady_clock::now() < deadline)
            handleEvents();
        frame = largest(frame, extents.value_or(FrameExtents{}));
    }
    // The window system learns of the frames from events of its own: cv::moveWindow places a
    // window's frame only once it knows of it.
    handleEvents();

    // Sizing a window shows it again, even one the user has just closed.
    if (std::any_of(names.begin(), names.end(), [&](const std::string& name) { return windowClosed(name); }))
        return;
    const QtScale scale = learnScale(windowSystem, names[0]);
    if (!scale.sizesTaken)
        return;
    // The grid in Qt's pixels: the picture at Qt's scale of its own size where that fits.
    const cv::Rect workArea = scale.toQt(windowSystem.workArea());
    frame = scale.toQt(frame);
    // The probe: the picture as it would fit into a quarter of the work area without chrome.
    const cv::Size probe = WindowGrid(workArea, picture, {}, frame).pictureSize();
    const WindowGrid grid(workArea, picture, measureChrome(names[0], probe), frame);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const cv::Point position = grid.framePosition(static_cast<int>(i % 2), static_cast<int>(i / 2));
        cv::resizeWindow(names[i], grid.windowSize());
        cv::moveWindow(names[i], position.x, position.y);
    }
}

void Display::sizeNativeWindows(const std::array<std::string, 4>& names, const cv::Size& picture)
{
    // The compositor places the windows. Their size suits the screen only where it is known: from
    // the X display of the session, where there is one.
    const WindowSystem windowSystem;
    if (!windowSystem.connected())
        return;
    const cv::Rect workArea = windowSystem.workArea();
    const cv::Size probe = WindowGrid(workArea, picture, {}, {}).pictureSize();
    const WindowGrid grid(workArea, picture, measureChrome(names[0], probe), {});
    for (const std::string& name : names)
        cv::resizeWindow(name, grid.windowSize());
}

int Display::pollKey(int delayMilliseconds)
{
    if (keyPressedMeanwhile >= 0)
        return std::exchange(keyPressedMeanwhile, -1);
    return cv::waitKey(delayMilliseconds);
}

void Display::handleEvents()
{
    const int key = cv::waitKey(10);
    if (keyPressedMeanwhile < 0)
        keyPressedMeanwhile = key;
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
