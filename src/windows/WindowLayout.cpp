#include "WindowLayout.h"

#include "WindowPlacement.h"
#include "WindowSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <opencv2/highgui.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace {

// How long the window manager may take to frame the new windows.
constexpr std::chrono::seconds framingPatience(3);
// How long it may take to give a window the size asked for; a tiling one never does.
constexpr std::chrono::seconds resizePatience(2);
// How long a size refused must stay for the refusal to stand: a window manager that frames its
// windows may send the note of a refusal for a configuration of its own that crossed the size
// asked for (weston's X window manager does), and grants the size right after.
constexpr std::chrono::milliseconds refusalStands(400);
// How long it may take to give the windows the sizes of the grid.
constexpr std::chrono::milliseconds sizingPatience(500);
// How long native windows must keep the sizes asked for them to stand: a compositor's
// configuration crossing them comes within milliseconds of the windows' new drawings.
constexpr std::chrono::milliseconds nativeSizesStand(250);
// How long native windows may take to keep their sizes.
constexpr std::chrono::seconds nativeSizingPatience(2);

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

// The chrome measured on the first window, probed with the picture as it would fit into a quarter
// of the work area without chrome.
cv::Size chromeOf(const std::array<std::string, 4>& names, const cv::Rect& workArea, const FrameExtents& frame,
                  const QtScale& scale, const cv::Size& picture)
{
    return measureChrome(names[0], gridInQtPixels(workArea, frame, scale, picture, {}).pictureSize());
}

FrameExtents largest(const FrameExtents& a, const FrameExtents& b)
{
    return {std::max(a.left, b.left), std::max(a.right, b.right), std::max(a.top, b.top),
            std::max(a.bottom, b.bottom)};
}

bool anyClosed(const std::array<std::string, 4>& names)
{
    return std::any_of(names.begin(), names.end(), &windowGone);
}

// The screen Qt's native windows open on, less what the compositor keeps for itself, in Qt's
// pixels, which already hold the compositor's scale; empty where Qt has no screen.
cv::Rect qtScreen()
{
    const QScreen* const screen = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    return {area.x(), area.y(), area.width(), area.height()};
}

// The native window Qt shows under that title; none where there is none.
const QWindow* qtWindow(const std::string& name)
{
    const QString title = QString::fromStdString(name);
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->title() == title)
            return window;
    return nullptr;
}

std::optional<NativeWindowState> nativeState(const std::string& name, int timesAsked)
{
    const QWindow* const window = qtWindow(name);
    if (!window)
        return std::nullopt;
    const bool maximized = window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    return NativeWindowState{{window->width(), window->height()}, maximized, timesAsked};
}

// Native windows sized as the grid would size them on Qt's screen, which the compositor places;
// each one that does not keep the size is asked again (askedAgain) until all have kept it for a
// moment since the last ask.
void sizeNatively(const std::array<std::string, 4>& names, const cv::Size& picture,
                  const std::function<void()>& handleEvents)
{
    const cv::Rect screen = qtScreen();
    if (screen.empty())
        return;
    const cv::Size size = gridInQtPixels(screen, {}, {}, picture, chromeOf(names, screen, {}, {}, picture)).windowSize();
    std::array<int, 4> asks{};
    auto lastAsked = std::chrono::steady_clock::now();
    const auto askWhereNotKept = [&] {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::optional<NativeWindowState> state = nativeState(names[i], asks[i]);
            if (asks[i] > 0 && (!state || !askedAgain(*state, size)))
                continue;
            cv::resizeWindow(names[i], size);
            ++asks[i];
            lastAsked = std::chrono::steady_clock::now();
        }
    };
    askWhereNotKept();
    waitUntil(nativeSizingPatience,
              [&] {
                  askWhereNotKept();
                  return std::chrono::steady_clock::now() - lastAsked >= nativeSizesStand;
              },
              handleEvents);
}

// The four windows on the program's own connection to the X display: found once in the window
// tree, then observed (their frames, Qt's scale) and laid out.
class XWindows {
public:
    XWindows(const std::array<std::string, 4>& names, const std::function<void()>& handleEvents)
        : names(names), handleEvents(handleEvents), found(names.size(), 0)
    {
    }

    bool connected() const { return system.connected(); }
    bool firstMaximized() const { return system.maximized(found[0]); }
    WindowManagerTraits windowManager() const { return system.windowManager(); }

    // Finds the windows and, where the window manager tells its frames, waits until it has framed
    // them all (it frames a window once it maps it) or for a while; the largest frame is kept.
    void observeFrames(bool told)
    {
        waitUntil(framingPatience, [&] { return framed(told); }, handleEvents);
        // The window system learns of the frames from events of its own: cv::moveWindow places a
        // window's frame only once it knows of it.
        handleEvents();
        findMissing();
    }

    // Learns Qt's scale from what the X server makes of a size asked for, small enough for any
    // screen: a window 200 by 400 of Qt's pixels is the factor times that of the server's. Qt's
    // events wait meanwhile: Qt would draw the picture for the size asked, which a window manager
    // that keeps its own sizes never gives. Whether it kept the window's size.
    bool learnScale()
    {
        const cv::Size asked(200, 400);
        const unsigned long window = found[0];
        const cv::Rect given = system.windowArea(window);
        const cv::Rect picture = cv::getWindowImageRect(names[0]);
        system.watchConfiguration(window);
        cv::resizeWindow(names[0], asked);
        cv::Size taken = given.size();
        std::optional<std::chrono::steady_clock::time_point> refused;
        const auto answered = [&] {
            taken = system.windowArea(window).size();
            if (taken != given.size())
                return true;
            if (!refused && system.sizeRefused(window, given))
                refused = std::chrono::steady_clock::now();
            return refused && std::chrono::steady_clock::now() - *refused >= refusalStands;
        };
        waitUntil(resizePatience, answered, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
        byCentre = QtScale::fromCentres(given, picture);
        keptSize = given.size();
        scale = taken == given.size() ? byCentre : QtScale::fromSizes(asked, taken).value_or(byCentre);
        return taken == given.size();
    }

    // The first window given back the size it has, in Qt's pixels as judged by where its picture's
    // centre lies, so that Qt draws for the size it has.
    void fitQtToTheTile() const
    {
        cv::resizeWindow(names[0], static_cast<int>(std::lround(keptSize.width / byCentre.factor)),
                         static_cast<int>(std::lround(keptSize.height / byCentre.factor)));
    }

    // The grid, in reading order.
    void applyGrid(const cv::Size& picture)
    {
        workArea = system.workArea();
        chrome = chromeOf(names, workArea, frame, scale, picture);
        grid = gridInQtPixels(workArea, frame, scale, picture, chrome);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const cv::Point position = gridPlace(i);
            cv::resizeWindow(names[i], grid->windowSize());
            cv::moveWindow(names[i], position.x, position.y);
        }
    }

    // Once the windows have their sizes (or after a while), the places asked with them have been
    // granted or not: each window that is not where the grid put it is kept inside where it is.
    void keepInside(const cv::Size& picture) const
    {
        const cv::Size size = scale.toServer(grid->windowSize());
        const auto sized = [&] {
            return std::all_of(found.begin(), found.end(), [&](unsigned long window) {
                const cv::Size given = system.windowArea(window).size();
                return scale.near({given.width, given.height}, {size.width, size.height});
            });
        };
        waitUntil(sizingPatience, sized, handleEvents);
        const cv::Point frameOffset(frame.left, frame.top);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::optional<cv::Size> kept =
                sizeKeptInside(system.windowArea(found[i]), system.frameArea(found[i]),
                               scale.toServer(gridPlace(i)) + frameOffset, workArea, scale, picture, chrome);
            if (kept)
                cv::resizeWindow(names[i], *kept);
        }
    }

private:
    void findMissing()
    {
        if (std::find(found.begin(), found.end(), 0ul) != found.end())
            found = system.windowsTitled({names.begin(), names.end()});
    }

    bool framed(bool told)
    {
        if (!told)
            return true;
        findMissing();
        frame = {};
        bool all = true;
        for (const unsigned long window : found) {
            const std::optional<FrameExtents> extents = system.frameExtents(window);
            all = all && extents;
            frame = largest(frame, extents.value_or(FrameExtents{}));
        }
        return all;
    }

    cv::Point gridPlace(std::size_t i) const
    {
        return grid->framePosition(static_cast<int>(i % 2), static_cast<int>(i / 2));
    }

    const std::array<std::string, 4>& names;
    const std::function<void()>& handleEvents;
    const WindowSystem system;
    std::vector<unsigned long> found;
    FrameExtents frame;
    QtScale scale;
    QtScale byCentre;
    cv::Size keptSize;
    cv::Rect workArea;
    cv::Size chrome;
    std::optional<WindowGrid> grid;
};

} // namespace

bool windowGone(const std::string& name)
{
    // The window system destroys a closed window by itself: it is no longer visible (a window
    // minimised is still visible), and a window that does not exist is not either.
    return cv::getWindowProperty(name, cv::WND_PROP_VISIBLE) <= 0;
}

bool waitUntil(std::chrono::milliseconds patience, const std::function<bool()>& done,
               const std::function<void()>& meanwhile)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        meanwhile();
    }
}

void layOutWindows(const std::array<std::string, 4>& names, const cv::Size& picture,
                   const std::function<void()>& handleEvents)
{
    DesktopTraits traits;
    traits.platform = qtPlatform();
    if (traits.platform == QtPlatform::wayland) {
        const std::optional<NativeWindowState> first = nativeState(names[0], 0);
        traits.firstMaximized = first && first->maximized;
    }
    std::optional<XWindows> x;
    if (traits.platform == QtPlatform::x11) {
        x.emplace(names, handleEvents);
        traits.xDisplayReached = x->connected();
    }
    if (traits.xDisplayReached) {
        traits.windowManager = x->windowManager();
        x->observeFrames(traits.windowManager.tellsFrames);
    }
    // Sizing a window shows it again, even one the user has just closed.
    if (anyClosed(names))
        return;
    if (traits.xDisplayReached) {
        traits.firstMaximized = x->firstMaximized();
        traits.keepsOwnSizes = !traits.firstMaximized && x->learnScale();
    }

    switch (choosePlacement(traits)) {
    case Placement::none:
        return;
    case Placement::managersTiles:
        return x->fitQtToTheTile();
    case Placement::grid:
        return x->applyGrid(picture);
    case Placement::gridKeptInside:
        x->applyGrid(picture);
        return x->keepInside(picture);
    case Placement::sizedOnly:
        return sizeNatively(names, picture, handleEvents);
    }
}
