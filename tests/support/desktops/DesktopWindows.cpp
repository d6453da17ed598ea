/*
 * Asks an X server, over a connection of its own, where a program's windows are, how they are
 * framed and stacked and what the window manager reports; it can also add a panel or define
 * monitors. A window is first found by its title and owning process, and its id then goes to the
 * queries on geometry and state. Windows may close between two calls, so X errors are ignored and
 * failed queries give empty answers. waitUntilSideBySide builds on these queries, polling until
 * four framed windows rest in a two by two grid.
 */
#include "DesktopWindows.h"

#include "XWindowProperty.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <stdexcept>
#include <thread>

namespace {

// Xlib's default handler ends the process on an error such as BadWindow, which a window closing
// between two requests would cause.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

// The window's parent and children; false for a window gone.
bool treeOf(Display* display, Window window, Window& parent, std::vector<Window>& children)
{
    Window root = None;
    Window* raw = nullptr;
    unsigned int count = 0;
    // The root's parent is None, so a climb from parent to parent ends here as well.
    if (window == None || !XQueryTree(display, window, &root, &parent, &raw, &count))
        return false;
    const std::unique_ptr<Window, XFreeDeleter> listed(raw);
    children.assign(listed.get(), listed.get() + count);
    return true;
}

// Searches depth first, since a window manager may put a program's window inside a frame of its
// own, below the root's direct children. Title and process id must both match, which passes over a
// frame that merely repeats the title and another program's window of the same name.
Window searchBelow(Display* display, Window parent, const std::string& title, pid_t owner)
{
    Window grandparent = None;
    std::vector<Window> children;
    if (!treeOf(display, parent, grandparent, children))
        return None;
    for (const Window child : children) {
        char* name = nullptr;
        const bool titled = XFetchName(display, child, &name) && name && title == name;
        XFree(name);
        const std::vector<long> pid = windowProperty(display, child, "_NET_WM_PID", XA_CARDINAL);
        if (titled && pid.size() == 1 && pid[0] == owner)
            return child;
        const Window below = searchBelow(display, child, title, owner);
        if (below != None)
            return below;
    }
    return None;
}

// True when each area has a size and no two overlap. Areas that just share an edge count as apart,
// as their intersection is empty.
bool apartAndThere(const std::vector<cv::Rect>& areas)
{
    for (std::size_t i = 0; i < areas.size(); ++i) {
        if (areas[i].empty())
            return false;
        for (std::size_t j = i + 1; j < areas.size(); ++j)
            if (!(areas[i] & areas[j]).empty())
                return false;
    }
    return true;
}

// The order is top left, top right, bottom left, bottom right. Rows and columns must line up to
// the pixel.
bool twoByTwoInOrder(const std::vector<cv::Rect>& areas)
{
    return areas.size() == 4 && apartAndThere(areas) && areas[0].y == areas[1].y &&
           areas[2].y == areas[3].y && areas[0].x == areas[2].x && areas[1].x == areas[3].x &&
           areas[1].x > areas[0].x && areas[2].y > areas[0].y;
}

} // namespace

DesktopWindows::DesktopWindows(const std::string& displayName)
{
    // The handler holds for the whole process, not for this connection alone.
    XSetErrorHandler(&ignoreError);
    connection.reset(XOpenDisplay(displayName.c_str()));
    if (!connection)
        throw std::runtime_error("cannot connect to the X display " + displayName);
}

void DesktopWindows::Closer::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

bool DesktopWindows::windowManagerRunning() const
{
    Display* const display = connection.get();
    const std::vector<long> check = windowProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    // The root names a window that must carry the same property pointing to itself. A property
    // left behind by a window manager that has ended fails this, as its window is gone.
    return check.size() == 1 &&
           windowProperty(display, static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check;
}

unsigned long DesktopWindows::windowOf(const std::string& title, pid_t owner) const
{
    return searchBelow(connection.get(), DefaultRootWindow(connection.get()), title, owner);
}

cv::Rect DesktopWindows::clientArea(unsigned long window) const
{
    Display* const display = connection.get();
    XWindowAttributes attributes{};
    Window child = None;
    int x = 0;
    int y = 0;
    // The window's own x and y count from its parent, which may be a frame, so its corner is
    // translated to root coordinates instead.
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return {};
    return {x, y, attributes.width, attributes.height};
}

FrameExtents DesktopWindows::frameExtents(unsigned long window) const
{
    // The window manager sets four widths in the order left, right, top, bottom.
    const std::vector<long> extents = windowProperty(connection.get(), window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (extents.size() != 4)
        return {};
    return {static_cast<int>(extents[0]), static_cast<int>(extents[1]), static_cast<int>(extents[2]),
            static_cast<int>(extents[3])};
}

cv::Rect DesktopWindows::framedArea(unsigned long window) const
{
    const cv::Rect inside = clientArea(window);
    const FrameExtents frame = frameExtents(window);
    // A client area of 640 x 480 at (100, 130) with borders of 1 and a title bar of 30 gives 642 x
    // 511 at (99, 100).
    return {inside.x - frame.left, inside.y - frame.top, inside.width + frame.left + frame.right,
            inside.height + frame.top + frame.bottom};
}

unsigned long DesktopWindows::topLevelOf(unsigned long window) const
{
    Display* const display = connection.get();
    const Window root = DefaultRootWindow(display);
    Window parent = None;
    std::vector<Window> children;
    // Climbs until the parent is the root, which gives the frame where there is one and otherwise
    // the window itself. A window gone on the way, or the root itself, ends in None.
    for (Window current = window; treeOf(display, current, parent, children); current = parent)
        if (parent == root)
            return current;
    return None;
}

std::vector<unsigned long> DesktopWindows::stackingOrder() const
{
    Display* const display = connection.get();
    Window parent = None;
    std::vector<Window> children;
    // XQueryTree lists children from the bottom of the stack to the top, so the last entry is the
    // topmost window.
    treeOf(display, DefaultRootWindow(display), parent, children);
    return {children.begin(), children.end()};
}

cv::Rect DesktopWindows::reportedWorkArea() const
{
    Display* const display = connection.get();
    // The property holds four numbers for each virtual desktop; the first four, those of the first
    // desktop, are used.
    const std::vector<long> area = windowProperty(display, DefaultRootWindow(display), "_NET_WORKAREA", XA_CARDINAL);
    if (area.size() < 4)
        return {};
    return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]), static_cast<int>(area[3])};
}

std::vector<cv::Rect> DesktopWindows::framedAreas(const std::vector<std::string>& titles, pid_t owner) const
{
    std::vector<cv::Rect> areas;
    for (const std::string& title : titles) {
        const unsigned long window = windowOf(title, owner);
        // A missing window keeps its place as an empty area, so that areas and titles stay in step
        // and the grid check fails until it appears.
        areas.push_back(window != None ? framedArea(window) : cv::Rect());
    }
    return areas;
}

// Succeeds once the windows have kept one valid grid for more than a second, as a window manager
// may still move or resize them after they appear. It gives up when the program ends or the time
// is over. Windows are looked up by the program's own process id, and the grid needs exactly four
// titles.
bool DesktopWindows::waitUntilSideBySide(const std::vector<std::string>& titles, ChildProcess& program,
                                         std::chrono::seconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<cv::Rect> last;
    auto stillSince = std::chrono::steady_clock::now();
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        const std::vector<cv::Rect> now = framedAreas(titles, program.processId());
        // Any movement or broken grid starts the second anew. The first round does so too, as
        // there is no earlier layout to equal.
        if (now != last || !twoByTwoInOrder(now))
            stillSince = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - stillSince > std::chrono::seconds(1))
            return true;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool DesktopWindows::minimised(unsigned long window) const
{
    Display* const display = connection.get();
    const std::vector<long> state = windowProperty(display, window, "WM_STATE", atom(display, "WM_STATE"));
    // The first number of WM_STATE is the state. A window without the property, such as one not
    // yet managed, counts as not minimised.
    return !state.empty() && state[0] == IconicState;
}

// Puts up a dock window that reserves the top of the screen. The X server destroys it when this
// object's connection closes, so the panel lasts as long as the object.
void DesktopWindows::addTopPanel(int height)
{
    Display* const display = connection.get();
    const int width = DisplayWidth(display, DefaultScreen(display));
    const Window panel = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    // Xlib takes 32-bit property data as an array of long, even where long has 64 bits.
    const long dock = static_cast<long>(atom(display, "_NET_WM_WINDOW_TYPE_DOCK"));
    XChangeProperty(display, panel, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each along its edge.
    const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
    XChangeProperty(display, panel, atom(display, "_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 12);
    // The older property consists of the first four numbers and serves window managers that do not
    // read the partial one.
    XChangeProperty(display, panel, atom(display, "_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(strut), 4);
    // Mapped last, so that the window manager finds type and strut already set when it first sees
    // the window.
    XMapWindow(display, panel);
    XSync(display, False);
}

void DesktopWindows::setMonitors(const std::vector<cv::Rect>& monitors, std::size_t primary)
{
    Display* const display = connection.get();
    const Window root = DefaultRootWindow(display);
    int count = 0;
    const std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> existing(
        XRRGetMonitors(display, root, False, &count), &XRRFreeMonitors);
    // The present monitors are removed first, so that they do not remain beside the new ones.
    for (int i = 0; i < count; ++i)
        XRRDeleteMonitor(display, root, existing.get()[i].name);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        XRRMonitorInfo monitor{};
        monitor.name = atom(display, ("test-monitor-" + std::to_string(i)).c_str());
        // An index past the end of the list makes no monitor primary.
        monitor.primary = i == primary;
        monitor.x = monitors[i].x;
        monitor.y = monitors[i].y;
        monitor.width = monitors[i].width;
        monitor.height = monitors[i].height;
        // The physical size is in millimetres: at 4 pixels each, 1920 pixels become 480 mm, about
        // 100 dots per inch.
        monitor.mwidth = monitors[i].width / 4;
        monitor.mheight = monitors[i].height / 4;
        XRRSetMonitor(display, root, &monitor);
    }
    // Waits until the server has handled the requests, so that programs started afterwards see the
    // new layout.
    XSync(display, False);
}
