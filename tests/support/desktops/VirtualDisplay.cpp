/*
 * Starts an Xvfb server as a child process and drives windows on it by running X tools to their
 * end. The constructor returns once the server has written its display number into a file of the
 * scratch folder, and the other methods need that number. Tools get it as DISPLAY through tool(),
 * while closing a window uses a connection of its own to the display. Window ids travel as the
 * decimal text xdotool prints.
 */
#include "VirtualDisplay.h"

#include "WindowManagerClose.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

} // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen) : VirtualDisplay(screen, "")
{
}

VirtualDisplay::VirtualDisplay(const std::string& screen, const std::string& processors)
{
    // Xvfb picks a free display number itself and writes it into the file behind -displayfd.
    // -noreset: like a desktop, the server stays up when its last client leaves (the program's
    // own check of the display is such a client). -nolisten unix: clients reach the server by its
    // abstract socket alone, which ends with it, so a killed server leaves no socket file behind.
    const std::filesystem::path numberFile = workFolder.path() / "display";
    // The shell is there to open descriptor 3 onto the number file. exec then replaces it, and
    // taskset replaces itself likewise, so the process id kept here is the server's and a signal
    // reaches it directly.
    server = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "exec " + (processors.empty() ? "" : "taskset -c " + processors + " ") +
                                     "Xvfb -noreset -displayfd 3 -screen 0 " + screen + "x24 -nolisten tcp "
                                 "-nolisten unix 3>" +
                                     numberFile.string()},
        workFolder.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(numberFile);
        std::string number;
        if (std::getline(in, number) && !number.empty()) {
            displayName = ":" + number;
            return;
        }
        // A server that has ended will write no number, so its error output is reported at once
        // instead of after the 30 s.
        if (!server->running())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("Xvfb did not start: " + server->standardErrorSoFar());
}

VirtualDisplay::~VirtualDisplay()
{
    server->terminate();
}

ProcessResult VirtualDisplay::tool(const std::vector<std::string>& command) const
{
    return runToEnd(command, workFolder.path(), {environmentEntry()}, std::chrono::seconds(30));
}

std::vector<std::string> VirtualDisplay::windowsNamed(const std::string& title) const
{
    // xdotool takes the name as a regular expression: without the anchors, "Edge" would also find
    // "Edge 2". No match prints nothing and gives an empty list.
    return linesOf(tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).standardOutput);
}

bool VirtualDisplay::waitForWindows(const std::vector<std::string>& titles, ChildProcess& program,
                                    std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The windows are looked for at least once, even with a timeout of zero. An empty list of
    // titles succeeds at once.
    do {
        bool all = true;
        for (const std::string& title : titles)
            all = all && !windowsNamed(title).empty();
        if (all)
            return true;
        if (!program.running())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void VirtualDisplay::pressKey(const std::string& windowId, const std::string& key) const
{
    // The second command names no window, so its key goes to whichever has the focus; --sync holds
    // it back until the focus has moved.
    tool({"xdotool", "windowfocus", "--sync", windowId});
    tool({"xdotool", "key", key});
}

bool VirtualDisplay::closeWindow(const std::string& windowId) const
{
    return sendWindowClose(displayName, std::stoul(windowId));
}

void VirtualDisplay::moveWindow(const std::string& windowId, int x, int y) const
{
    tool({"xdotool", "windowmove", "--sync", windowId, std::to_string(x), std::to_string(y)});
}

void VirtualDisplay::resizeWindow(const std::string& windowId, int width, int height) const
{
    tool({"xdotool", "windowsize", "--sync", windowId, std::to_string(width), std::to_string(height)});
}

void VirtualDisplay::screenshot(const std::string& path) const
{
    tool({"import", "-window", "root", path});
}
