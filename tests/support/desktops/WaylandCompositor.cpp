/*
 * Runs a headless sway session as an unprivileged user and gives tests its sockets. The
 * constructor prepares folders and configuration, launches the session and polls until the Wayland
 * socket exists and, if Xwayland was asked for, its display name has been written. Tools and
 * messages then find their socket by searching the runtime folder on each call.
 */
#include "WaylandCompositor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto startPatience = 60s;
// The unprivileged user the compositor runs as.
constexpr uid_t compositorUser = 65534;

} // namespace

WaylandCompositor::WaylandCompositor(const cv::Size& screen, XDisplay xDisplay)
{
    // The compositor's user must be able to pass through this folder and read the configuration in
    // it, while the runtime folder below is given to that user alone.
    chmod(folder.path().c_str(), 0755);
    std::filesystem::create_directory(runtime());
    chown(runtime().c_str(), compositorUser, compositorUser);
    chmod(runtime().c_str(), 0700);
    // Lies in the runtime folder because the shell that writes it runs as the compositor's user,
    // who cannot write to the folder above.
    const std::filesystem::path displayFile = runtime() / "display";
    const std::filesystem::path config = folder.path() / "config";
    std::ofstream out(config);
    out << "output HEADLESS-1 resolution " << screen.width << "x" << screen.height << "\n";
    // X clients of any local user (the tests run as root) may use its Xwayland; once it lets them,
    // it tells its display.
    if (xDisplay == XDisplay::xwayland)
        out << "xwayland force\n"
            << "exec sh -c 'xhost +local: > /dev/null && echo $DISPLAY > " << displayFile.string() << "'\n";
    else
        out << "xwayland disable\n";
    // Closing flushes the configuration to disk before sway starts and reads it.
    out.close();
    const std::string user = std::to_string(compositorUser);
    // setpriv drops user, group and supplementary groups before sway starts. The emptied display
    // variables keep sway from taking up a desktop session the tests may themselves run in.
    session.emplace(std::vector<std::string>{SESSION_GUARD_PROGRAM, "setpriv", "--reuid=" + user, "--regid=" + user,
                                             "--clear-groups", "sway", "--config", config.string()},
                    folder.path(),
                    std::vector<std::string>{"HOME=" + folder.path().string(), "XDG_RUNTIME_DIR=" + runtime().string(),
                                             "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1",
                                             "WLR_RENDERER=pixman", "DISPLAY=", "WAYLAND_DISPLAY=",
                                             "XDG_CONFIG_HOME=", "SWAYSOCK="});
    const auto deadline = std::chrono::steady_clock::now() + startPatience;
    while (session->running() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(displayFile);
        // Without Xwayland nothing is read and display stays empty. Otherwise the extraction fails
        // while the file is missing or still empty, and the loop tries again.
        const bool displayKnown = xDisplay == XDisplay::none || static_cast<bool>(in >> display);
        if (displayKnown && !waylandSocket().empty())
            return;
        std::this_thread::sleep_for(50ms);
    }
    // Asked to end, the guard takes sway along; the destructor would not run.
    const std::string reason = session->standardErrorSoFar();
    session->terminate();
    throw std::runtime_error("sway did not start: " + reason);
}

WaylandCompositor::~WaylandCompositor()
{
    session->terminate();
}

std::string waylandSocketIn(const std::filesystem::path& runtimeFolder)
{
    // With an error code a folder that cannot be opened gives an empty range instead of an
    // exception, so the answer is an empty string.
    std::error_code unreadable;
    // The prefix alone would also match the lock file beside the socket, such as wayland-1.lock;
    // the socket test rules it out.
    for (const auto& entry : std::filesystem::directory_iterator(runtimeFolder, unreadable))
        if (entry.is_socket() && entry.path().filename().string().rfind("wayland-", 0) == 0)
            return entry.path().string();
    return {};
}

ProcessResult WaylandCompositor::tool(const std::vector<std::string>& command) const
{
    // WAYLAND_DISPLAY holds the socket's full path, so the client does not need the compositor's
    // runtime folder in its environment.
    return runToEnd(command, folder.path(), {"WAYLAND_DISPLAY=" + waylandSocket(), "DISPLAY="}, 30s);
}

ProcessResult WaylandCompositor::message(const std::vector<std::string>& arguments) const
{
    std::string socket;
    // Unlike the Wayland socket search, this throws if the folder cannot be opened. With no match
    // the socket argument stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(runtime()))
        if (entry.is_socket() && entry.path().filename().string().rfind("sway-ipc.", 0) == 0)
            socket = entry.path().string();
    std::vector<std::string> command{"swaymsg", "--socket", socket};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runToEnd(command, folder.path(), {}, 30s);
}
