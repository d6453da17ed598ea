/*
 * Answers the layout's questions about the X display over a connection of its own: the usable
 * screen, what the window manager declares, and where windows and their frames stand. The ids that
 * windowsTitled finds are what the queries on single windows take. Each query holds a QuietErrors
 * while it runs, so a window that vanishes meanwhile gives an empty answer instead of ending the
 * process. Queries need an open connection, and watchConfiguration has to come before the resize
 * whose answer sizeRefused reads. Positions and sizes are in the server's pixels, with positions
 * relative to the root window.
 */
#include "WindowSystem.h"

#include "SilencedStandardError.h"
#include "XWindowProperty.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The X library ignores the value an error handler returns.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

// While it lives, errors the server reports on this connection are dropped: the default handler
// would print them and end the process. The handler is the process's, so the one before is put
// back once every request made meanwhile has been answered.
class QuietErrors {
public:
    explicit QuietErrors(Display* connection)
        : connection(connection), previous(XSetErrorHandler(&ignoreError))
    {
    }
    // A copy would put the previous handler back a second time, perhaps while another guard still
    // counts on its own.
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
    ~QuietErrors()
    {
        // Waits until the server has handled all requests, so that a late error, such as one from
        // XSelectInput, which has no reply, still meets ignoreError. False keeps the queued
        // events, which sizeRefused reads in a later call.
        XSync(connection, False);
        XSetErrorHandler(previous);
    }

private:
    Display* connection;
    XErrorHandler previous;
};

// The primary monitor's rectangle, or the first one listed where none is marked primary. The whole
// screen stands in where RandR is missing, too old or lists nothing usable.
cv::Rect primaryMonitor(Display* connection)
{
    const Window root = DefaultRootWindow(connection);
    const cv::Rect screen(0, 0, DisplayWidth(connection, DefaultScreen(connection)),
                          DisplayHeight(connection, DefaultScreen(connection)));
    int eventBase = 0;
    int errorBase = 0;
    // Both parts make one number to compare: version 1.4 gives 104 and falls back to the screen,
    // 1.5 gives 105 and passes.
    int major = 0;
    int minor = 0;
    // Monitors came with RandR 1.5.
    if (!XRRQueryExtension(connection, &eventBase, &errorBase) || !XRRQueryVersion(connection, &major, &minor) ||
        major * 100 + minor < 105)
        return screen;
    int count = 0;
    // True asks for active monitors only. The array is a single allocation, released as a whole by
    // XRRFreeMonitors.
    const std::unique_ptr<XRRMonitorInfo, decltype(&XRRFreeMonitors)> monitors(
        XRRGetMonitors(connection, root, True, &count), &XRRFreeMonitors);
    if (!monitors || count <= 0)
        return screen;
    const XRRMonitorInfo* chosen = &monitors.get()[0];
    for (int i = 0; i < count; ++i)
        if (monitors.get()[i].primary)
            chosen = &monitors.get()[i];
    const cv::Rect monitor(chosen->x, chosen->y, chosen->width, chosen->height);
    return monitor.empty() ? screen : monitor;
}

// Where a window stands in the window tree.
struct TreePlace {
    Window root = None;
    Window parent = None;
    std::vector<Window> children;
};

// None for a window that is gone or was never found.
std::optional<TreePlace> treePlaceOf(Display* connection, Window window)
{
    TreePlace place;
    Window* raw = nullptr;
    unsigned int count = 0;
    if (window == None || !XQueryTree(connection, window, &place.root, &place.parent, &raw, &count))
        return std::nullopt;
    // The server's list is null for a window without children; count is then 0 and the copy stays
    // empty.
    const std::unique_ptr<Window, XFreeDeleter> children(raw);
    place.children.assign(children.get(), children.get() + count);
    return place;
}

// A window that vanished during the search counts as childless, so the search goes on with its
// siblings.
std::vector<Window> childrenOf(Display* connection, Window window)
{
    const std::optional<TreePlace> place = treePlaceOf(connection, window);
    return place ? place->children : std::vector<Window>{};
}

// The window's title; empty for none.
std::string titleOf(Display* connection, Window window)
{
    char* raw = nullptr;
    if (!XFetchName(connection, window, &raw))
        return {};
    const std::unique_ptr<char, XFreeDeleter> name(raw);
    return name ? std::string(name.get()) : std::string();
}

// Whether a list of atoms (a property's) holds the one of that name.
bool holdsAtom(Display* connection, const std::vector<long>& atoms, const char* name)
{
    // False creates an atom the server does not know yet. Such a new atom cannot be in the list,
    // so the answer is still no.
    const long atom = static_cast<long>(XInternAtom(connection, name, False));
    return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

bool ownedByThisProcess(Display* connection, Window window)
{
    const std::vector<long> owner = windowProperty(connection, window, "_NET_WM_PID", XA_CARDINAL);
    return owner.size() == 1 && owner[0] == getpid();
}

// Below window, down to the depth that frames of window managers put a program's window at: a
// frame of another client may carry the same title. Fills in found[i] for titles[i] until every
// title has its window.
void findTitled(Display* connection, Window window, const std::vector<std::string>& titles,
                std::vector<unsigned long>& found, int depth)
{
    for (const Window child : childrenOf(connection, window)) {
        if (std::none_of(found.begin(), found.end(), [](unsigned long window) { return window == None; }))
            return;
        // Where two titles are equal, the first one takes the window and the second keeps None.
        const auto title = std::find(titles.begin(), titles.end(), titleOf(connection, child));
        const std::size_t index = static_cast<std::size_t>(title - titles.begin());
        if (title != titles.end() && found[index] == None && ownedByThisProcess(connection, child))
            found[index] = child;
        // The search goes below a matching child too, since a frame may carry the title of the
        // window inside it.
        if (depth > 1)
            findTitled(connection, child, titles, found, depth - 1);
    }
}

} // namespace

bool WindowSystem::reachable()
{
    return WindowSystem().connected();
}

WindowSystem::WindowSystem()
{
    // A refused connection makes the X library print its own complaint.
    const SilencedStandardError quiet;
    connection.reset(XOpenDisplay(nullptr));
}

void WindowSystem::Closer::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

cv::Rect WindowSystem::workArea() const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    const cv::Rect monitor = primaryMonitor(display);
    const Window root = DefaultRootWindow(display);
    const std::vector<long> areas = windowProperty(display, root, "_NET_WORKAREA", XA_CARDINAL);
    const std::vector<long> desktop = windowProperty(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    // The property holds x, y, width and height for each desktop in turn: desktop 2 starts at
    // index 8 and needs at least 12 values. Without a current desktop the first one is taken.
    const std::size_t first = 4 * static_cast<std::size_t>(desktop.empty() ? 0 : desktop[0]);
    if (areas.size() < first + 4)
        return monitor;
    const cv::Rect reserved(static_cast<int>(areas[first]), static_cast<int>(areas[first + 1]),
                            static_cast<int>(areas[first + 2]), static_cast<int>(areas[first + 3]));
    // The manager's area may span several monitors, so it is cut to the chosen one: 3840 by 1053
    // at (0, 27) on a 1920 by 1080 monitor at the origin leaves 1920 by 1053 at (0, 27).
    const cv::Rect area = monitor & reserved;
    return area.empty() ? monitor : area;
}

WindowManagerTraits WindowSystem::windowManager() const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    const Window root = DefaultRootWindow(display);
    // The window manager's check window names itself; one left behind by a window manager that
    // has gone is no longer there.
    const std::vector<long> check = windowProperty(display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    const std::vector<long> self = check.size() == 1 ? windowProperty(display, static_cast<Window>(check[0]),
                                                                      "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)
                                                     : std::vector<long>{};
    // self has a value only if check had exactly one, so check[0] is not read from an empty list.
    if (self.size() != 1 || self[0] != check[0])
        return {};
    const std::vector<long> supported = windowProperty(display, root, "_NET_SUPPORTED", XA_ATOM);
    return {true, holdsAtom(display, supported, "_NET_FRAME_EXTENTS"),
            holdsAtom(display, supported, "_NET_MOVERESIZE_WINDOW")};
}

std::vector<unsigned long> WindowSystem::windowsTitled(const std::vector<std::string>& titles) const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    // The result keeps the order and length of titles; None marks a title not found, by which a
    // caller can tell that it must look again.
    std::vector<unsigned long> found(titles.size(), None);
    // Depth 3 covers the root's children, their children and one level more.
    findTitled(display, DefaultRootWindow(display), titles, found, 3);
    return found;
}

std::optional<FrameExtents> WindowSystem::frameExtents(unsigned long window) const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    const std::vector<long> extents = windowProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // No answer differs from a frame of four zeros: the first means the window is not framed yet,
    // the second that its frame takes no room.
    if (extents.size() != 4)
        return std::nullopt;
    return FrameExtents{static_cast<int>(extents[0]), static_cast<int>(extents[1]), static_cast<int>(extents[2]),
                        static_cast<int>(extents[3])};
}

bool WindowSystem::maximized(unsigned long window) const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    const std::vector<long> state = windowProperty(display, window, "_NET_WM_STATE", XA_ATOM);
    // Both directions are required; a window stretched only in height does not count as maximized.
    return holdsAtom(display, state, "_NET_WM_STATE_MAXIMIZED_VERT") &&
           holdsAtom(display, state, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

// The window without its frame. Its attributes give a position relative to its parent, which may
// be the manager's frame, so the corner is translated to the root. Empty for None or a window that
// is gone.
cv::Rect WindowSystem::windowArea(unsigned long window) const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    XWindowAttributes attributes{};
    int x = 0;
    int y = 0;
    Window child = None;
    if (window == None || !XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return {};
    return {x, y, attributes.width, attributes.height};
}

cv::Rect WindowSystem::frameArea(unsigned long window) const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    // The window manager's frame is the child of the root that holds the window.
    Window topLevel = window;
    // Climbs one parent at a time until the parent is the root; a window that no manager has
    // reparented is its own top level. The climb also ends when a window vanishes.
    for (std::optional<TreePlace> place; (place = treePlaceOf(display, topLevel)) && place->parent != place->root;)
        topLevel = place->parent;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, topLevel, &attributes))
        return {};
    // X leaves the border out of a window's width and height: 800 wide with a border of 1 takes up
    // 802.
    const int border = 2 * attributes.border_width;
    return {attributes.x, attributes.y, attributes.width + border, attributes.height + border};
}

void WindowSystem::watchConfiguration(unsigned long window) const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    // The event mask belongs to this connection, so what Qt selected on its own is untouched. The
    // sync in QuietErrors' destructor makes the selection take effect before this returns, and so
    // before a resize asked afterwards through Qt.
    XSelectInput(display, window, StructureNotifyMask);
}

bool WindowSystem::sizeRefused(unsigned long window, const cv::Rect& before) const
{
    Display* const display = connection.get();
    const QuietErrors quiet(display);
    XEvent event{};
    bool refused = false;
    // A manager that refuses a size sends a ConfigureNotify of its own with the unchanged geometry
    // in root coordinates, hence send_event and the comparison with a rectangle from windowArea.
    // The loop does not wait for events and empties the queue even after a match, so a refusal is
    // reported once and the caller has to remember it.
    while (XCheckTypedWindowEvent(display, window, ConfigureNotify, &event))
        refused = refused || (event.xconfigure.send_event &&
                              cv::Rect(event.xconfigure.x, event.xconfigure.y, event.xconfigure.width,
                                       event.xconfigure.height) == before);
    return refused;
}
