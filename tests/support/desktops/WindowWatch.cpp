/*
 * Keeps one X connection open, on which follow subscribes to windows and lastConfigured later
 * drains the queued events. All followed windows share the single time kept, so it tells of the
 * latest change among them, not of one window.
 */
#include "WindowWatch.h"

#include "XWindowProperty.h"

#include <X11/Xutil.h>

#include <stdexcept>

namespace {

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

// A window gone before it is followed reads as none: the X library's default handler would end
// the test.
WindowWatch::WindowWatch(const std::string& displayName)
{
    XSetErrorHandler(&ignoreError);
    connection.reset(XOpenDisplay(displayName.c_str()));
    if (!connection)
        throw std::runtime_error("cannot connect to the X display " + displayName);
}

void WindowWatch::Closer::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

std::string WindowWatch::follow(unsigned long window)
{
    Display* const display = connection.get();
    // Selected before the class is read, so that a configure event arriving meanwhile is already
    // queued.
    XSelectInput(display, window, StructureNotifyMask);
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return "";
    const std::unique_ptr<char, XFreeDeleter> instance(hint.res_name);
    const std::unique_ptr<char, XFreeDeleter> className(hint.res_class);
    return std::string(instance ? instance.get() : "") + "/" + (className ? className.get() : "");
}

std::optional<std::chrono::steady_clock::time_point> WindowWatch::lastConfigured()
{
    Display* const display = connection.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // The time is when the event is handled here, not when it happened.
        if (event.type == ConfigureNotify)
            configured = std::chrono::steady_clock::now();
    }
    return configured;
}
