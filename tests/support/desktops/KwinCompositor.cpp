/*
 * Starts a kwin_wayland session in a scratch folder and talks to it over that session's own D-Bus
 * bus. The session reports back through files: its shell writes the bus address, and a small
 * script run by kwin writes the X display and its key. The constructor polls for these and for the
 * Wayland socket, so the other methods can count on them. Screenshots and window closing each open
 * a new bus connection; picture data comes through a pipe, not in the reply.
 */
#include "KwinCompositor.h"

#include "SessionBus.h"
#include "WaylandCompositor.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusUnixFileDescriptor>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr auto startPatience = 60s;

// Everything that comes through the pipe until its writing end is closed.
std::string readAll(int pipe)
{
    std::string data;
    char buffer[1 << 16];
    // read gives 0 once no writing end is open and a negative number on an error; both end the
    // loop, so an error leaves what had come until then.
    for (ssize_t got; (got = read(pipe, buffer, sizeof buffer)) > 0;)
        data.append(buffer, static_cast<std::size_t>(got));
    return data;
}

// kwin's screenshot of the whole output: its data, and kwin's answer, which describes it or says why
// there is none.
std::pair<std::string, QDBusMessage> capture(const std::string& busAddress)
{
    const SessionBus bus(busAddress);
    int ends[2];
    // Without a pipe the reply is a default message, whose type is not ReplyMessage, so screenshot
    // gives an empty picture.
    if (pipe(ends) != 0)
        return {};
    // The message holds a copy of the writing end until it goes: the reading ends there.
    const QDBusMessage reply = [&] {
        QDBusMessage take = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"),
                                                           QStringLiteral("/org/kde/KWin/ScreenShot2"),
                                                           QStringLiteral("org.kde.KWin.ScreenShot2"),
                                                           QStringLiteral("CaptureWorkspace"));
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so ends[1] still belongs
        // to this function and has to be closed here.
        take << QVariantMap() << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
        return bus.call(take);
    }();
    // Closed before the reading starts: while this process held a writing end itself, readAll
    // would wait forever for the end of the data.
    close(ends[1]);
    std::string data = readAll(ends[0]);
    close(ends[0]);
    return {std::move(data), reply};
}

} // namespace

KwinCompositor::KwinCompositor(const cv::Size& screen)
{
    std::filesystem::create_directory(runtime());
    // A runtime folder has to be its owner's alone, whatever the umask made of it.
    chmod(runtime().c_str(), 0700);
    // mkdir's mode is cut by the umask, so chmod sets it again, but only on a folder made here;
    // one that was there already keeps its mode.
    if (mkdir("/tmp/.X11-unix", 01777) == 0)
        chmod("/tmp/.X11-unix", 01777);
    // The session's one program tells where its Xwayland is and stays; kwin ends with it.
    const std::filesystem::path tell = folder.path() / "tell-display";
    // The stream is a temporary, closed at the end of the statement: the script is whole by the
    // time kwin runs it, and a file still open for writing could not be executed.
    std::ofstream(tell) << "#!/bin/sh\necho \"$DISPLAY $XAUTHORITY\" > " << (folder.path() / "display").string()
                        << "\nexec sleep infinity\n";
    chmod(tell.c_str(), 0755);
    const std::string busFile = (folder.path() / "session-bus").string();
    // sh takes the first argument after its command string as $0, here kwin's program, and the
    // rest as $@. The shell thus writes down the bus address, which only exists inside
    // dbus-run-session, and then becomes kwin with its arguments intact.
    session.emplace(
        std::vector<std::string>{SESSION_GUARD_PROGRAM, "dbus-run-session", "--", "sh", "-c",
                                 "echo \"$DBUS_SESSION_BUS_ADDRESS\" > " + busFile + " && exec \"$0\" \"$@\"",
                                 KWIN_WAYLAND_PROGRAM, "--virtual", "--xwayland", "--no-lockscreen",
                                 "--no-global-shortcuts", "--socket", "wayland-kwin",
                                 "--width", std::to_string(screen.width), "--height", std::to_string(screen.height),
                                 "--exit-with-session", tell.string()},
        folder.path(),
        std::vector<std::string>{"HOME=" + folder.path().string(), "XDG_RUNTIME_DIR=" + runtime().string(),
                                 "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=",
                                 "XDG_DATA_HOME=", "XDG_SESSION_TYPE=", "DBUS_SESSION_BUS_ADDRESS=",
                                 // Its screenshot interface answers the tests, which no desktop file names
                                 // (KDE 5's variable, then KDE 6's).
                                 "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1"});
    const auto deadline = std::chrono::steady_clock::now() + startPatience;
    while (session->running() && std::chrono::steady_clock::now() < deadline) {
        std::istringstream in(readFile(folder.path() / "display"));
        // The redirection creates the file before echo fills it, so an empty one just means
        // another turn. A line of ":1 " gives display ":1" and leaves authority empty.
        if (in >> display) {
            in >> authority;
            if (!waylandSocket().empty() && !sessionBusAddress().empty())
                return;
        }
        std::this_thread::sleep_for(50ms);
    }
    // Asked to end, the guard takes kwin along; the destructor would not run.
    const std::string reason = session->standardErrorSoFar();
    session->terminate();
    throw std::runtime_error("kwin_wayland did not start: " + reason);
}

KwinCompositor::~KwinCompositor()
{
    // The session is set whenever this runs, as the constructor either returned with it started or
    // threw. The folder it works in is a member and goes only after this body.
    session->terminate();
}

std::string KwinCompositor::waylandSocket() const
{
    return waylandSocketIn(runtime());
}

std::string KwinCompositor::sessionBusAddress() const
{
    return busAddressIn(folder.path() / "session-bus");
}

cv::Mat KwinCompositor::screenshot() const
{
    const auto [data, reply] = capture(sessionBusAddress());
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariantMap image = qdbus_cast<QVariantMap>(reply.arguments().front());
    const int width = image.value(QStringLiteral("width")).toInt();
    const int height = image.value(QStringLiteral("height")).toInt();
    const std::size_t stride = image.value(QStringLiteral("stride")).toUInt();
    // A missing width or height reads as 0 and is refused, as is data cut short: 1920x1080 with a
    // stride of 7680 needs 8294400 bytes.
    if (width <= 0 || height <= 0 || data.size() < stride * static_cast<std::size_t>(height))
        return {};
    // 32 bits a pixel, blue first in memory (Qt's ARGB32 formats on a little-endian machine).
    const cv::Mat shown(height, width, CV_8UC4, const_cast<char*>(data.data()), stride);
    // shown only borrows the bytes of data, which go when this method returns; the conversion
    // drops the fourth channel and gives picture pixels of its own.
    cv::Mat picture;
    cv::cvtColor(shown, picture, cv::COLOR_BGRA2BGR);
    return picture;
}

std::string KwinCompositor::screenshotRefusal() const
{
    // This takes a whole screenshot and drops its data, since only a real try brings out kwin's
    // error.
    const QDBusMessage reply = capture(sessionBusAddress()).second;
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    return (reply.errorName() + QStringLiteral(": ") + reply.errorMessage()).toStdString();
}

// Returns without waiting for the windows to go, and does not tell the caller when the script
// could not be loaded or run.
void KwinCompositor::closeWindows(const std::string& title) const
{
    // KDE 6 lists windows with windowList(), 5 with clientList().
    const std::filesystem::path script = folder.path() / "close.js";
    std::ofstream(script) << "const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();\n"
                          << "for (const window of windows)\n"
                          << "    if (window.caption === \"" << title << "\")\n"
                          << "        window.closeWindow();\n";
    const SessionBus bus(sessionBusAddress());
    QDBusMessage load = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                       QStringLiteral("org.kde.kwin.Scripting"),
                                                       QStringLiteral("loadScript"));
    load << QString::fromStdString(script.string()) << QStringLiteral("edgeink-tests-close");
    const QDBusMessage loaded = bus.call(load);
    if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty())
        return;
    // Loading does not run the script: the answer is its number, and run is called on the object
    // named by it. For 3 the paths tried are /Scripting/Script3, then /3.
    const int id = loaded.arguments().front().toInt();
    // KDE 6 names a script's object by its number alone, 5 with "Script" before it.
    for (const QString& path : {QStringLiteral("/Scripting/Script%1").arg(id), QStringLiteral("/%1").arg(id)}) {
        const QDBusMessage run = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path,
                                                                QStringLiteral("org.kde.kwin.Script"),
                                                                QStringLiteral("run"));
        // A path that does not exist brings an error reply, which leads on to the other form; the
        // first that answers ends the search.
        if (bus.call(run).type() == QDBusMessage::ReplyMessage)
            return;
    }
}
