#include "WindowWatch.h"

#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/damageproto.h>

#include <stdexcept>
#include <tuple>
#include <utility>

namespace {

int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

Bool damageNotifyToEvent(Display* display, XEvent* event, xEvent* wire)
{
    const auto* notify = reinterpret_cast<const xDamageNotifyEvent*>(wire);
    event->xany.type = notify->type & 0x7f;
    event->xany.serial = _XSetLastRequestRead(display, reinterpret_cast<xGenericReply*>(wire));
    event->xany.send_event = (notify->type & 0x80) != 0;
    event->xany.display = display;
    event->xany.window = notify->drawable;
    return True;
}

// The DAMAGE extension's requests are made on the connection directly: its client library is not
// among the packages the tests install, its protocol headers are (with the X library's).
// The extension's request and first event numbers; the client says which version it speaks
// before anything else, as the protocol asks.
std::pair<int, int> startDamage(Display* display)
{
    int damageOpcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(display, "DAMAGE", &damageOpcode, &firstEvent, &firstError))
        throw std::runtime_error("the X server has no DAMAGE extension");
    XESetWireToEvent(display, firstEvent + XDamageNotify, &damageNotifyToEvent);
    Display* const dpy = display; // the name the X library's request macros use
    LockDisplay(display);
    xDamageQueryVersionReq* request = nullptr;
    GetReq(DamageQueryVersion, request);
    request->reqType = static_cast<CARD8>(damageOpcode);
    request->damageReqType = X_DamageQueryVersion;
    request->majorVersion = 1;
    request->minorVersion = 1;
    xDamageQueryVersionReply reply{};
    const Status answered = _XReply(display, reinterpret_cast<xReply*>(&reply), 0, xTrue);
    UnlockDisplay(display);
    SyncHandle();
    if (!answered)
        throw std::runtime_error("the X server's DAMAGE extension did not answer");
    return {damageOpcode, firstEvent};
}

// Every drawing into the window reported, rectangle by rectangle.
void reportDrawingInto(Display* display, int damageOpcode, Window window)
{
    Display* const dpy = display; // the name the X library's request macros use
    LockDisplay(display);
    xDamageCreateReq* request = nullptr;
    GetReq(DamageCreate, request);
    request->reqType = static_cast<CARD8>(damageOpcode);
    request->damageReqType = X_DamageCreate;
    request->damage = XAllocID(display);
    request->drawable = window;
    request->level = XDamageReportRawRectangles;
    UnlockDisplay(display);
    SyncHandle();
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
    std::tie(damageOpcode, damageEvent) = startDamage(connection.get());
}

void WindowWatch::Closer::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

std::string WindowWatch::follow(unsigned long window)
{
    Display* const display = connection.get();
    XSelectInput(display, window, StructureNotifyMask);
    reportDrawingInto(display, damageOpcode, window);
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
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ConfigureNotify) {
            configured = std::chrono::steady_clock::now();
            for (auto& counted : drawnSinceConfigured)
                counted.second = 0;
        } else if (event.type == damageEvent + XDamageNotify) {
            ++drawn[event.xany.window];
            ++drawnSinceConfigured[event.xany.window];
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
    return drawn[window];
}

std::size_t WindowWatch::drawingsSinceConfigured(unsigned long window)
{
    handleEvents();
    return drawnSinceConfigured[window];
}
