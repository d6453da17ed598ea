/*
 * Counts what happens to X windows over a connection of its own. Following a window subscribes to
 * its structure events and its damage reports, which then queue up on the connection. Nothing
 * reads them in the background: each query first drains the queue and then answers from the
 * counters, so a time recorded for a move is when the event was handled, not when it happened.
 */
#include "WindowWatch.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <stdexcept>
#include <utility>

namespace {

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

// The DAMAGE extension's event base; the client says which version it speaks before anything
// else, as the protocol asks.
int startDamage(Display* display)
{
    int firstEvent = 0;
    int firstError = 0;
    if (!XDamageQueryExtension(display, &firstEvent, &firstError))
        throw std::runtime_error("the X server has no DAMAGE extension");
    int major = 1;
    int minor = 1;
    if (!XDamageQueryVersion(display, &major, &minor))
        throw std::runtime_error("the X server's DAMAGE extension did not answer");
    return firstEvent;
}

} // namespace

// A window gone before it is followed reads as none: the X library's default handler would end
// the test.
WindowWatch::WindowWatch(const std::string& displayName)
{
    // The handler holds for the whole process, not just this connection. Errors to requests
    // without a reply arrive later, during some other X call.
    XSetErrorHandler(&ignoreError);
    connection.reset(XOpenDisplay(displayName.c_str()));
    if (!connection)
        throw std::runtime_error("cannot connect to the X display " + displayName);
    damageEvent = startDamage(connection.get());
}

void WindowWatch::Closer::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

std::string WindowWatch::follow(unsigned long window)
{
    Display* const display = connection.get();
    XSelectInput(display, window, StructureNotifyMask);
    // Every drawing into the window reported, rectangle by rectangle.
    XDamageCreate(display, window, XDamageReportRawRectangles);
    // emplace leaves an existing entry alone, so following a window again keeps its counts.
    drawn.emplace(window, 0);
    drawnSinceConfigured.emplace(window, 0);
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return "";
    const std::unique_ptr<char, XFreeDeleter> instance(hint.res_name);
    const std::unique_ptr<char, XFreeDeleter> className(hint.res_class);
    return std::string(instance ? instance.get() : "") + "/" + (className ? className.get() : "");
}

void WindowWatch::handleEvents()
{
    Display* const display = connection.get();
    // XPending also sends requests still buffered, and lets the loop end without blocking when
    // nothing has come.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify) {
            configured = std::chrono::steady_clock::now();
            // A configure event of one window resets the count of every window. After three
            // drawings, a move and two more drawings, drawings() gives 5 and
            // drawingsSinceConfigured() gives 2.
            for (auto& counted : drawnSinceConfigured)
                counted.second = 0;
        } else if (event.type == damageEvent + XDamageNotify) {
            const Drawable window = reinterpret_cast<const XDamageNotifyEvent&>(event).drawable;
            ++drawn[window];
            ++drawnSinceConfigured[window];
        }
    }
}

std::optional<std::chrono::steady_clock::time_point> WindowWatch::lastConfigured()
{
    handleEvents();
    return configured;
}

std::size_t WindowWatch::drawings(unsigned long window)
{
    handleEvents();
    // A window that was not followed reads as 0.
    return drawn[window];
}

std::size_t WindowWatch::drawingsSinceConfigured(unsigned long window)
{
    handleEvents();
    return drawnSinceConfigured[window];
}
