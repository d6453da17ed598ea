/*
 * Brings up one desktop per object and hides from the tests which kind it is. Four compositors are
 * left to wrapper classes of their own; the other window managers run as a guarded child process,
 * on an Xvfb or, for mutter on Wayland, on the Xwayland it starts itself. The constructor returns
 * only once the desktop can be used, and throws if a window manager started here does not come up.
 * Later calls choose their way by which optional member is filled. An X server's key is put into
 * the test process's own XAUTHORITY, which the destructor puts back.
 */
#include "DesktopSession.h"

#include "DesktopWindows.h"
#include "WindowManagerClose.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The window manager's start is slow under the sanitizers and a loaded machine.
constexpr auto startPatience = 60s;

std::string sizeText(const cv::Size& screen)
{
    // A screen of 1280 by 1024 gives "1280x1024", the form both Xvfb's screen and mutter's
    // --virtual-monitor take here.
    return std::to_string(screen.width) + "x" + std::to_string(screen.height);
}

} // namespace

bool isWaylandSession(WindowManager manager)
{
    return manager == WindowManager::mutterOnWayland || manager == WindowManager::swayThroughXwayland ||
           manager == WindowManager::swayAlone || manager == WindowManager::weston ||
           manager == WindowManager::gnomeShell || manager == WindowManager::kwinOnWayland;
}

DesktopSession::DesktopSession(WindowManager manager, const cv::Size& screen) : manager(manager)
{
    if (manager == WindowManager::swayThroughXwayland || manager == WindowManager::swayAlone) {
        sway.emplace(screen, manager == WindowManager::swayAlone ? WaylandCompositor::XDisplay::none
                                                                 : WaylandCompositor::XDisplay::xwayland);
        display = sway->xDisplay();
        return;
    }
    if (manager == WindowManager::weston) {
        westonCompositor.emplace(screen);
        display = westonCompositor->xDisplay();
        return;
    }
    if (manager == WindowManager::gnomeShell) {
        gnome.emplace(screen);
        useXDisplay(gnome->xDisplay(), gnome->xAuthority());
        return;
    }
    if (manager == WindowManager::kwinOnWayland) {
        kwinWayland.emplace(screen);
        useXDisplay(kwinWayland->xDisplay(), kwinWayland->xAuthority());
        return;
    }
    // Mutter on Wayland gets no Xvfb, so display stays empty; that is what makes
    // startWindowManager wait for the display file.
    if (manager != WindowManager::mutterOnWayland) {
        xvfb.emplace(sizeText(screen));
        display = xvfb->name();
    }
    if (manager != WindowManager::none)
        startWindowManager(manager, screen);
}

DesktopSession::~DesktopSession()
{
    // Members are destroyed after this body, so the window manager is told to end while its X
    // server and scratch folder still exist.
    if (session)
        session->terminate();
    // A saved value means the variable was replaced; a key without one means it was unset before.
    // With neither, it was never touched.
    if (previousAuthority)
        setenv("XAUTHORITY", previousAuthority->c_str(), 1);
    else if (!authority.empty())
        unsetenv("XAUTHORITY");
}

// The guard comes first in the command, so that the whole session runs below it. Building the
// command also prepares what it needs on disk, such as i3's settings. The last branch takes
// whatever no earlier one names, which today is mutterOnWayland alone: a new window manager needs
// its own branch.
std::vector<std::string> DesktopSession::windowManagerCommand(WindowManager manager, const cv::Size& screen) const
{
    std::vector<std::string> command{SESSION_GUARD_PROGRAM};
    if (manager == WindowManager::openbox) {
        command.push_back("openbox");
    } else if (manager == WindowManager::mutter) {
        command.insert(command.end(), {"dbus-run-session", "--", "mutter", "--x11", "--replace"});
    } else if (manager == WindowManager::xfwm4WithPanel) {
        // The panel with the settings it comes with: a bar along the top that reserves its height.
        command.insert(command.end(), {"dbus-run-session", "--", "sh", "-c", "xfce4-panel & exec xfwm4"});
    } else if (manager == WindowManager::kwin) {
        // Without its compositor, which draws with the CPU here and, on its first run, builds its
        // shaders while the program's windows come.
        command.insert(command.end(), {"dbus-run-session", "--", "env", "KWIN_COMPOSE=N", "kwin_x11", "--replace"});
    } else if (manager == WindowManager::i3) {
        // Its own settings, without the status bar the packaged ones start.
        const std::filesystem::path settings = folder.path() / "i3.conf";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // i3 is started.
        std::ofstream(settings) << "# i3 config file (v4)\nfont pango:monospace 8\n";
        command.insert(command.end(), {"i3", "-c", settings.string()});
    } else {
        // Xwayland's socket goes into the X servers' common folder, which mutter 48 does not make
        // itself, nor does an Xvfb that listens on abstract sockets alone: made as an X server
        // makes it, open to all, sticky.
        const std::filesystem::path socketFolder = "/tmp/.X11-unix";
        // True only when the folder was made just now, so an existing one keeps its mode. The
        // chmod is needed because the umask would strip bits from the mode at creation.
        if (std::filesystem::create_directory(socketFolder))
            chmod(socketFolder.c_str(), 01777);
        // Mutter starts Xwayland for the command it runs, which tells where it is and stays.
        command.insert(command.end(),
                       {"dbus-run-session", "--", "mutter", "--headless", "--wayland", "--virtual-monitor",
                        sizeText(screen), "--", "sh", "-c",
                        "echo \"$DISPLAY $XAUTHORITY\" > " + (folder.path() / "display").string() +
                            " && exec sleep infinity"});
    }
    return command;
}

void DesktopSession::startWindowManager(WindowManager manager, const cv::Size& screen)
{
    // waylandSocket() looks for mutter's socket under this same folder name.
    const std::filesystem::path runtime = folder.path() / "runtime";
    std::filesystem::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    const std::filesystem::path displayFile = folder.path() / "display";
    const std::vector<std::string> command = windowManagerCommand(manager, screen);
    // The session's settings in memory, its files in the scratch folder.
    session.emplace(command, folder.path(),
                    std::vector<std::string>{"DISPLAY=" + display, "WAYLAND_DISPLAY=", "HOME=" + folder.path().string(),
                                             "XDG_RUNTIME_DIR=" + runtime.string(), "GSETTINGS_BACKEND=memory",
                                             "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME="});

    // One deadline covers both waits: time spent on the display file is taken from the wait for
    // the window manager.
    const auto deadline = std::chrono::steady_clock::now() + startPatience;
    while (display.empty() && session->running() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(displayFile);
        // Both words must be there. A missing or half-written file clears display again, which
        // keeps the loop going.
        if (!(in >> display >> authority))
            display.clear();
        std::this_thread::sleep_for(50ms);
    }
    // Has to come before ready(), whose connection needs the server's key in XAUTHORITY.
    useXDisplay(display, authority);
    // A panel is up once it has reserved its room.
    const auto ready = [&] {
        const DesktopWindows windows(display);
        const int height = windows.reportedWorkArea().height;
        // On a screen 1024 high, a work area of 0 (none reported) or 1024 (nothing reserved) keeps
        // waiting; 998 means the panel is up.
        return windows.windowManagerRunning() &&
               (manager != WindowManager::xfwm4WithPanel || (height > 0 && height < screen.height));
    };
    while (session->running() && std::chrono::steady_clock::now() < deadline) {
        if (!display.empty() && ready())
            return;
        std::this_thread::sleep_for(50ms);
    }
    // Reached when the session ended early or the patience ran out.
    throw std::runtime_error("the window manager did not start: " + session->standardErrorSoFar());
}

void DesktopSession::useXDisplay(const std::string& name, const std::string& key)
{
    display = name;
    authority = key;
    if (!authority.empty()) {
        // The tests' own connections (DesktopWindows) find the server's key there too.
        if (const char* previous = std::getenv("XAUTHORITY"))
            previousAuthority = previous;
        // The old value is copied first, since setenv may invalidate the pointer getenv returned.
        setenv("XAUTHORITY", authority.c_str(), 1);
    }
}

std::vector<std::string> DesktopSession::environment() const
{
    std::vector<std::string> entries{"DISPLAY=" + display, "WAYLAND_DISPLAY="};
    if (!authority.empty())
        entries.push_back("XAUTHORITY=" + authority);
    return entries;
}

ProcessResult DesktopSession::tool(const std::vector<std::string>& command) const
{
    return runToEnd(command, folder.path(), environment(), 30s);
}

pid_t DesktopSession::guardProcess() const
{
    // Also -1 for the compositors with classes of their own, as session is filled by
    // startWindowManager alone.
    return session ? session->processId() : -1;
}

std::vector<std::string> DesktopSession::sessionEnvironment() const
{
    std::vector<std::string> entries = environment();
    // The socket's entry follows the empty WAYLAND_DISPLAY from environment(), so this relies on a
    // later entry overriding an earlier one.
    if (isWaylandSession(manager))
        entries.insert(entries.end(), {"WAYLAND_DISPLAY=" + waylandSocket(), "XDG_SESSION_TYPE=wayland"});
    return entries;
}

std::string DesktopSession::waylandSocket() const
{
    if (sway)
        return sway->waylandSocket();
    if (westonCompositor)
        return westonCompositor->waylandSocket();
    if (gnome)
        return gnome->waylandSocket();
    if (kwinWayland)
        return kwinWayland->waylandSocket();
    return waylandSocketIn(folder.path() / "runtime");
}

cv::Mat DesktopSession::screenshot() const
{
    if (westonCompositor)
        return westonCompositor->screenshot();
    if (gnome)
        return gnome->screenshot();
    if (kwinWayland)
        return kwinWayland->screenshot();
    const std::filesystem::path shot = folder.path() / "screen.png";
    // Without this, a failed tool would leave the previous picture to be read as the new one; with
    // no file, imread returns an empty image.
    std::filesystem::remove(shot);
    if (sway)
        sway->tool({"grim", "-t", "png", shot.string()});
    else
        tool({"import", "-window", "root", shot.string()});
    return cv::imread(shot.string(), cv::IMREAD_COLOR);
}

std::string DesktopSession::screenshotRefusal() const
{
    return kwinWayland ? kwinWayland->screenshotRefusal() : std::string();
}

// True means that the request was made, not that the program has ended: the tools' results are not
// looked at. Sway and weston are asked the same way whatever xWindow is, while kwin closes by
// title only for a native window and takes the key for an X one.
bool DesktopSession::endProgramFrom(const std::string& title, unsigned long xWindow) const
{
    if (sway) {
        // Keys typed with wtype did not reach the windows under headless sway 1.7.
        sway->message({"[title=\"^" + title + "$\"]", "kill"});
    } else if (westonCompositor) {
        // Headless weston has no keyboard.
        sendWindowClose(display, xWindow);
    } else if (xWindow == 0 && kwinWayland) {
        kwinWayland->closeWindows(title);
    } else if (xWindow == 0) {
        return false;
    } else {
        // The key goes to whichever window has the focus, so --sync waits until the focus has
        // moved.
        tool({"xdotool", "windowfocus", "--sync", std::to_string(xWindow)});
        tool({"xdotool", "key", "space"});
    }
    return true;
}

ProcessResult DesktopSession::swayMessage(const std::vector<std::string>& arguments) const
{
    // Callers check swayRuns() first; a call on another desktop is a mistake in the test.
    if (!sway)
        throw std::logic_error("no sway to message");
    return sway->message(arguments);
}
