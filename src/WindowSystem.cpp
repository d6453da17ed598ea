#include "WindowSystem.h"

#include "SilencedStandardError.h"

#include <X11/Xlib.h>

bool windowSystemReachable()
{
    // A refused connection makes the X library print its own complaint.
    const SilencedStandardError quiet;
    Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr)
        return false;
    XCloseDisplay(connection);
    return true;
}
