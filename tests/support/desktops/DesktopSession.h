#pragma once

#include "ChildProcess.h"
#include "GnomeShellCompositor.h"
#include "KwinCompositor.h"
#include "VirtualDisplay.h"
#include "WaylandCompositor.h"
#include "WestonCompositor.h"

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
    swayThroughXwayland, // sway, a tiling Wayland compositor, with its Xwayland for X clients
    swayAlone,           // sway without an X display: Wayland clients alone
    weston,              // weston, which places every new window itself, with its Xwayland
    gnomeShell,          // GNOME Shell on Wayland, headless with a virtual monitor, with its Xwayland
    kwinOnWayland,       // KDE Plasma's compositor, kwin_wayland, virtual, with its Xwayland
};

// Whether the desktop is a Wayland compositor, its X display (if any) an Xwayland.
bool isWaylandSession(WindowManager manager);

// A desktop of its own with a screen of the given size, up once this is made: the window manager
// or compositor, its screen, and how it ends a program. Its processes run under a session guard
// (tests/support/SessionGuard.cpp), so that the D-Bus daemon, the window manager or compositor and
// Xwayland end with it, or with the test process however it dies. They keep their files
// (settings, runtime folder, caches) in a scratch folder of their own.
class DesktopSession {
public:
    DesktopSession(WindowManager manager, const cv::Size& screen);
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;
    ~DesktopSession();

    // ":N", the X display that X clients use; empty for none (sway alone).
    const std::string& displayName() const { return display; }
    // What a program needs in its environment to reach the display (DISPLAY, and XAUTHORITY where
    // the server asks for it), and no Wayland display.
    std::vector<std::string> environment() const;
    // What a program of the desktop's session has: its X display as above, and in a Wayland
    // session the compositor's socket and the session's type.
    std::vector<std::string> sessionEnvironment() const;
    // The Wayland compositor's socket (mutter on Wayland, sway, weston) for WAYLAND_DISPLAY;
    // empty for none.
    std::string waylandSocket() const;
    // What the screen shows, as the compositor or the X server draws it; empty where it could not
    // be taken.
    cv::Mat screenshot() const;
    // Why the compositor takes no screenshot where it offers none (kwin_wayland); empty otherwise.
    std::string screenshotRefusal() const;
    // Asks the program's window of that title (X window xWindow, 0 for a Wayland one) to end the
    // program as the desktop lets a user: a key pressed in it where the desktop has a keyboard,
    // else a close, as sway's own command, weston's or kwin's close button closes it. False where
    // the desktop lets the tests do neither (a native window under headless GNOME Shell, whose
    // virtual keyboard reached no window here).
    bool endProgramFrom(const std::string& title, unsigned long xWindow) const;
    bool swayRuns() const { return sway.has_value(); }
    // sway's IPC (swaymsg) to its end.
    ProcessResult swayMessage(const std::vector<std::string>& arguments) const;
    // Runs an X tool (xdotool, import, ...) on the display to its end.
    ProcessResult tool(const std::vector<std::string>& command) const;
    // The guard of the window manager's processes: its own process and the ones below it.
    pid_t guardProcess() const;

private:
    void startWindowManager(WindowManager manager, const cv::Size& screen);
    std::vector<std::string> windowManagerCommand(WindowManager manager, const cv::Size& screen) const;
    // The X display X clients use, and its key for the tests' own connections too.
    void useXDisplay(const std::string& name, const std::string& key);

    WindowManager manager;
    ScratchDirectory folder;
    std::optional<VirtualDisplay> xvfb;
    std::optional<WaylandCompositor> sway;
    std::optional<WestonCompositor> westonCompositor;
    std::optional<GnomeShellCompositor> gnome;
    std::optional<KwinCompositor> kwinWayland;
    std::optional<ChildProcess> session;
    std::string display;
    std::string authority;
    std::optional<std::string> previousAuthority;
};
