/*
 * Opens an X connection of its own for each request, sends the window one client message and
 * closes the connection again on return.
 */
#include "WindowManagerClose.h"

#include <X11/Xlib.h>

#include <memory>

bool sendWindowClose(const std::string& displayName, unsigned long windowId)
{
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(displayName.c_str()),
                                                                     &XCloseDisplay);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = windowId;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window.
    const Status sent = XSendEvent(display.get(), windowId, False, NoEventMask, &event);
    XSync(display.get(), False);
    return sent != 0;
}
