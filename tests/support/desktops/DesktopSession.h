#pragma once

#include "ChildProcess.h"
#include "VirtualDisplay.h"

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The desktops the tests put the real program on.
enum class WindowManager {
    none,            // bare Xvfb
    mutter,          // GNOME's window manager on X11: mutter --x11 on Xvfb, in a D-Bus session of its own
    mutterOnWayland, // GNOME on Wayland: mutter headless with a virtual monitor, its Xwayland for X clients
    openbox,
    xfwm4WithPanel,  // Xfce's window manager with its panel along the top, in a D-Bus session of its own
    kwin,            // KDE's window manager on X11 with its breeze frames, in a D-Bus session of its own
    i3,              // a tiling window manager: it decides the windows' sizes and places itself
};

// A desktop of its own with a screen of the given size, up once this is made. Its processes run
// under a session guard (tests/support/SessionGuard.cpp), so that the D-Bus daemon, the window
// manager and Xwayland end with it, or with the test process however it dies. They keep their
// files (settings, runtime folder, caches) in a scratch folder of their own.
class DesktopSession {
public:
    DesktopSession(WindowManager manager, const cv::Size& screen);
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession();

    // ":N", the X display that X clients use.
    const std::string& displayName() const { return display; }
    // What a program needs in its environment to reach the display (DISPLAY, and XAUTHORITY where
    // the server asks for it).
    std::vector<std::string> environment() const;
    // The Wayland compositor's socket (mutter on Wayland) for WAYLAND_DISPLAY; empty for none.
    std::string waylandSocket() const;
    // Runs an X tool (xdotool, import, ...) on the display to its end.
    ProcessResult tool(const std::vector<std::string>& command) const;
    // The guard of the window manager's processes: its own process and the ones below it.
    pid_t guardProcess() const;

private:
    void startWindowManager(WindowManager manager, const cv::Size& screen);
    std::vector<std::string> windowManagerCommand(WindowManager manager, const cv::Size& screen) const;

    ScratchDirectory folder;
    std::optional<VirtualDisplay> xvfb;
    std::optional<ChildProcess> session;
    std::string display;
    std::string authority;
    std::optional<std::string> previousAuthority;
};
