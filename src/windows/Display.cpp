#include "Display.h"

#include "QtPlatform.h"
#include "QtScale.h"
#include "WindowGrid.h"
#include "WindowSystem.h"

#include <opencv2/highgui.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

// How long the window manager may take to frame the new windows.
constexpr std::chrono::seconds framingPatience(3);
// How long it may take to give the windows the sizes of the grid.
constexpr std::chrono::milliseconds sizingPatience(500);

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

} // namespace

// The layout asked for: the grid in Qt's pixels, and the picture and chrome it was made of.
struct Display::GridAsked {
    const WindowGrid& grid;
    QtScale scale;
    FrameExtents serverFrame;
    cv::Size picture;
    cv::Size chrome;
};

FrameExtents Display::largestFrame(const WindowSystem& windowSystem, const std::array<std::string, 4>& names)
{
    // A window manager frames a window once it maps it; until then the frame is not known. One
    // that does not tell its frames is not waited for.
    if (!windowSystem.windowManagerTellsFrames())
        return {};
    const std::vector<std::string> titles(names.begin(), names.end());
    const auto deadline = std::chrono::steady_clock::now() + framingPatience;
    for (;;) {
        FrameExtents frame;
        bool allFramed = true;
        for (const unsigned long window : windowSystem.windowsTitled(titles)) {
            const std::optional<FrameExtents> extents = windowSystem.frameExtents(window);
            allFramed = allFramed && extents;
            frame = largest(frame, extents.value_or(FrameExtents{}));
        }
        if (allFramed || std::chrono::steady_clock::now() >= deadline)
            return frame;
        handleEvents();
    }
}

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
    const FrameExtents serverFrame = largestFrame(windowSystem, names);
    // The window system learns of the frames from events of its own: cv::moveWindow places a
    // window's frame only once it knows of it.
    handleEvents();

    // Sizing a window shows it again, even one the user has just closed.
    if (std::any_of(names.begin(), names.end(), [&](const std::string& name) { return windowClosed(name); }))
        return;
    const QtScale scale = learnQtScale(windowSystem, names[0]);
    if (!scale.sizesTaken)
        return;
    // The grid in Qt's pixels: the picture at Qt's scale of its own size where that fits.
    const cv::Rect workArea = scale.toQt(windowSystem.workArea());
    const FrameExtents frame = scale.toQt(serverFrame);
    // The probe: the picture as it would fit into a quarter of the work area without chrome.
    const cv::Size probe = WindowGrid(workArea, picture, {}, frame).pictureSize();
    const cv::Size chrome = measureChrome(names[0], probe);
    const WindowGrid grid(workArea, picture, chrome, frame);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const cv::Point position = grid.framePosition(static_cast<int>(i % 2), static_cast<int>(i / 2));
        cv::resizeWindow(names[i], grid.windowSize());
        cv::moveWindow(names[i], position.x, position.y);
    }
    keepUnplacedWindowsInside(windowSystem, names, {grid, scale, serverFrame, picture, chrome});
}

void Display::keepUnplacedWindowsInside(const WindowSystem& windowSystem, const std::array<std::string, 4>& names,
                                        const GridAsked& asked)
{
    // Any other window manager places the windows as asked, though on a busy machine it may take
    // its time; without one the X server does.
    if (!windowSystem.windowManagerPlacesItself())
        return;
    const std::vector<unsigned long> windows = windowSystem.windowsTitled({names.begin(), names.end()});
    // Qt rounds its scaled sizes and places to the server's pixels.
    const int tolerance = static_cast<int>(std::ceil(asked.scale.factor)) + 1;
    const auto near = [&](const cv::Point& a, const cv::Point& b) {
        return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
    };
    const cv::Size size = asked.scale.toServer(asked.grid.windowSize());
    const auto sized = [&] {
        return std::all_of(windows.begin(), windows.end(), [&](unsigned long window) {
            const cv::Size given = windowSystem.windowArea(window).size();
            return near({given.width, given.height}, {size.width, size.height});
        });
    };
    // Once a window has its size, the place asked with it has been granted or not.
    const auto deadline = std::chrono::steady_clock::now() + sizingPatience;
    while (!sized() && std::chrono::steady_clock::now() < deadline)
        handleEvents();
    const cv::Rect workArea = windowSystem.workArea();
    const cv::Point frameOffset(asked.serverFrame.left, asked.serverFrame.top);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const cv::Rect inside = windowSystem.windowArea(windows[i]);
        const cv::Point place = asked.scale.toServer(
            asked.grid.framePosition(static_cast<int>(i % 2), static_cast<int>(i / 2)));
        if (inside.empty() || near(inside.tl(), place + frameOffset))
            continue;
        const cv::Rect outer = windowSystem.frameArea(windows[i]);
        const cv::Size overflow(std::max(0, outer.br().x - workArea.br().x), std::max(0, outer.br().y - workArea.br().y));
        const cv::Size room = asked.scale.toQt(inside.size() - overflow);
        if (overflow != cv::Size() && room.width > 0 && room.height > 0)
            cv::resizeWindow(names[i], windowFitting(room, asked.picture, asked.chrome));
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
