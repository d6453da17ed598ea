#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// An Xvfb server of its own, with the X tools the tests drive windows with.
class VirtualDisplay {
public:
    // screen: its size, "WIDTHxHEIGHT".
    explicit VirtualDisplay(const std::string& screen = "1600x1200");
    // The server kept on the given processors (a taskset list such as "0,1"; empty: all).
    VirtualDisplay(const std::string& screen, const std::string& processors);
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // Lets the server remove its lock file and socket: a killed server leaves them behind, and
    // servers starting at the same time then race for the stale display number.
    ~VirtualDisplay();

    // ":N", for DISPLAY.
    const std::string& name() const { return displayName; }
    std::string environmentEntry() const { return "DISPLAY=" + displayName; }
    // The server's process, whose CPU time /proc shows.
    pid_t serverProcessId() const { return server->processId(); }

    // The ids of the mapped windows whose title is exactly title.
    std::vector<std::string> windowsNamed(const std::string& title) const;
    // Waits until every title has a mapped window; false when the program ends or the timeout
    // passes first.
    bool waitForWindows(const std::vector<std::string>& titles, ChildProcess& program,
                        std::chrono::milliseconds timeout) const;
    // Gives a window the keyboard focus and types one key into it.
    void pressKey(const std::string& windowId, const std::string& key) const;
    // Closes a window as a window manager's close button does (Xvfb has no window manager).
    bool closeWindow(const std::string& windowId) const;
    void moveWindow(const std::string& windowId, int x, int y) const;
    void resizeWindow(const std::string& windowId, int width, int height) const;
    // Saves the whole screen as an image file.
    void screenshot(const std::string& path) const;

private:
    ProcessResult tool(const std::vector<std::string>& command) const;

    ScratchDirectory workFolder;
    std::unique_ptr<ChildProcess> server;
    std::string displayName;
};
