/*
 * Settles which Qt platform the windows open on, with QT_QPA_PLATFORM as the only state:
 * chooseQtPlatform fills it where unset, and qtPlatform reads it anew on each call. A Wayland
 * display counts as reachable when a stream socket connects to the path the environment gives. An
 * empty path stands for no display.
 */
#include "QtPlatform.h"

#include "WindowSystem.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const platformVariable = "QT_QPA_PLATFORM";

// WAYLAND_DISPLAY names the compositor's socket, a path of its own or one in XDG_RUNTIME_DIR
// ("wayland-0" where unset; an empty name names none).
std::string waylandSocketPath()
{
    const char* const display = std::getenv("WAYLAND_DISPLAY");
    const std::string name = display ? display : "wayland-0";
    if (name.empty() || name.front() == '/')
        return name;
    const char* const runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime ? std::string(runtime) + "/" + name : std::string();
}

} // namespace

void chooseQtPlatform()
{
    // A variable set but empty counts as the user's choice too; qtPlatform then reads it as X11.
    if (std::getenv(platformVariable))
        return;
    if (WindowSystem::reachable())
        setenv(platformVariable, "xcb", 0);
    else if (waylandDisplayReachable())
        setenv(platformVariable, "wayland", 0);
}

QtPlatform qtPlatform()
{
    const char* const chosen = std::getenv(platformVariable);
    // "wayland;xcb" gives "wayland"; without a semicolon find returns npos and substr keeps the
    // whole text.
    const std::string first = chosen ? std::string(chosen).substr(0, std::string(chosen).find(';')) : "";
    if (first.empty() || first == "xcb")
        return QtPlatform::x11;
    // Matched by prefix, so "wayland-egl" is Wayland as well.
    return first.rfind("wayland", 0) == 0 ? QtPlatform::wayland : QtPlatform::other;
}

bool waylandDisplayReachable()
{
    const std::string path = waylandSocketPath();
    sockaddr_un address{};
    // A path as long as sun_path is refused, since the zeroed address must keep a terminating null
    // after the copy.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return false;
    const bool reached = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(connection);
    return reached;
}
