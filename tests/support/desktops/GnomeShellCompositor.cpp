#include "GnomeShellCompositor.h"

#include "ProcessStatus.h"
#include "SessionBus.h"
#include "WaylandCompositor.h"

#include <opencv2/imgcodecs.hpp>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The shell's start is slow on a loaded machine.
constexpr auto startPatience = 90s;

// The arguments of a process's command line.
std::vector<std::string> commandLineOf(pid_t process)
{
    std::vector<std::string> arguments;
    std::istringstream in(readFile("/proc/" + std::to_string(process) + "/cmdline"));
    for (std::string argument; std::getline(in, argument, '\0');)
        arguments.push_back(argument);
    return arguments;
}

// The Xwayland below the process, however deep: its display and the file of its key (-auth);
// none before it has started.
std::optional<std::pair<std::string, std::string>> xwaylandBelow(pid_t parent)
{
    for (const ProcessStatus& child : childrenOf(parent)) {
        const std::vector<std::string> command = commandLineOf(child.id);
        if (!command.empty() && std::filesystem::path(command.front()).filename() == "Xwayland" &&
            command.size() > 1 && command[1].rfind(':', 0) == 0) {
            std::string key;
            for (std::size_t i = 2; i + 1 < command.size(); ++i)
                if (command[i] == "-auth")
                    key = command[i + 1];
            return std::make_pair(command[1], key);
        }
        if (auto below = xwaylandBelow(child.id))
            return below;
    }
    return std::nullopt;
}

// The namespace's mounts kept from the machine's: private, so that none reaches the machine's own.
// In a root whose / is no mount of its own (the other release's root, scripts/test-other-release.sh)
// that cannot be said of /, and the mounts are left as they are: that root's namespace keeps every
// mount private already.
std::string mountPropagation()
{
    const ProcessResult probe = runToEnd({"unshare", "--mount", "--propagation", "private", "true"}, "/", {}, 30s);
    return probe.exited && probe.exitStatus == 0 ? "private" : "unchanged";
}

} // namespace

GnomeShellCompositor::GnomeShellCompositor(const cv::Size& screen)
{
    std::filesystem::create_directory(runtime());
    chmod(runtime().c_str(), 0700);
    // The folder the namespace's own X sockets' folder is mounted on, made as an X server makes it.
    if (mkdir("/tmp/.X11-unix", 01777) == 0)
        chmod("/tmp/.X11-unix", 01777);
    const std::string systemBus = (folder.path() / "system-bus").string();
    const std::string sessionBusFile = (folder.path() / "session-bus").string();
    const std::string monitor = std::to_string(screen.width) + "x" + std::to_string(screen.height);
    const std::string start =
        "mount -t tmpfs tmpfs /run/systemd && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || exit 1\n"
        "dbus-daemon --session --nofork --nopidfile --address=unix:path=" + systemBus + " &\n"
        "while [ ! -S " + systemBus + " ]; do sleep 0.05; done\n"
        "export DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + systemBus + "\n"
        "exec dbus-run-session -- sh -c 'echo \"$DBUS_SESSION_BUS_ADDRESS\" > " + sessionBusFile +
        " && exec gnome-shell --wayland --headless --virtual-monitor " + monitor + "'\n";
    session.emplace(std::vector<std::string>{SESSION_GUARD_PROGRAM, "unshare", "--mount", "--propagation",
                                             mountPropagation(), "sh", "-c", start},
                    folder.path(),
                    std::vector<std::string>{"HOME=" + folder.path().string(), "XDG_RUNTIME_DIR=" + runtime().string(),
                                             "GSETTINGS_BACKEND=memory", "DISPLAY=", "WAYLAND_DISPLAY=",
                                             "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_STATE_HOME=",
                                             "XDG_SESSION_TYPE=", "DBUS_SESSION_BUS_ADDRESS="});
    const auto deadline = std::chrono::steady_clock::now() + startPatience;
    while (session->running() && std::chrono::steady_clock::now() < deadline) {
        if (display.empty())
            if (const auto xwayland = xwaylandBelow(session->processId()))
                std::tie(display, authority) = *xwayland;
        if (!display.empty() && !waylandSocket().empty() && !sessionBusAddress().empty() && overviewClosed())
            return;
        std::this_thread::sleep_for(100ms);
    }
    // Asked to end, the guard takes the shell along; the destructor would not run.
    const std::string reason = session->standardErrorSoFar();
    session->terminate();
    throw std::runtime_error("GNOME Shell did not start: " + reason);
}

GnomeShellCompositor::~GnomeShellCompositor()
{
    session->terminate();
}

std::string GnomeShellCompositor::waylandSocket() const
{
    return waylandSocketIn(runtime());
}

std::string GnomeShellCompositor::sessionBusAddress() const
{
    return busAddressIn(folder.path() / "session-bus");
}

// Asks the shell to close its overview, once it has started; whether it is closed.
bool GnomeShellCompositor::overviewClosed() const
{
    const SessionBus bus(sessionBusAddress());
    const QString shell = QStringLiteral("org.gnome.Shell");
    const QString path = QStringLiteral("/org/gnome/Shell");
    return bus.setProperty(shell, path, shell, QStringLiteral("OverviewActive"), false) &&
           bus.property(shell, path, shell, QStringLiteral("OverviewActive")) == QVariant(false);
}

cv::Mat GnomeShellCompositor::screenshot() const
{
    // The shell opens its overview once more where its start had not quite ended, which shows
    // the windows scaled down.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!overviewClosed() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    const std::filesystem::path shot = folder.path() / "screen.png";
    std::filesystem::remove(shot);
    const SessionBus bus(sessionBusAddress(), QStringLiteral("org.gnome.Screenshot"));
    QDBusMessage take = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
        QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("Screenshot"));
    take << false << false << QString::fromStdString(shot.string());
    if (bus.call(take).type() != QDBusMessage::ReplyMessage)
        return {};
    return cv::imread(shot.string(), cv::IMREAD_COLOR);
}
