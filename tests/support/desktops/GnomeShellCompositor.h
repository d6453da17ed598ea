#pragma once

#include "ChildProcess.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <optional>
#include <string>

// GNOME Shell as a Wayland compositor, headless with one virtual monitor of the given size and
// its Xwayland for X clients, fully started (its overview, which it opens at start, closed), up
// once this is made. It runs in a mount namespace of its own whose /run/systemd is empty, so that
// it does not wait for a login manager, and whose X sockets' folder is its own (X clients reach
// its Xwayland by the abstract socket), with a system bus and a session bus of its own; under
// the session guard, so that it, its buses and its Xwayland end with it, or with the test process
// however it dies.
class GnomeShellCompositor {
public:
    explicit GnomeShellCompositor(const cv::Size& screen);
    GnomeShellCompositor(const GnomeShellCompositor&) = delete;
    GnomeShellCompositor& operator=(const GnomeShellCompositor&) = delete;
    ~GnomeShellCompositor();

    // The compositor's socket, for WAYLAND_DISPLAY.
    std::string waylandSocket() const;
    // ":N", its Xwayland's display, and the file of its key.
    const std::string& xDisplay() const { return display; }
    const std::string& xAuthority() const { return authority; }
    // What the monitor shows, as the shell's screenshot interface takes it; empty where it could
    // not be taken.
    cv::Mat screenshot() const;

private:
    std::filesystem::path runtime() const { return folder.path() / "runtime"; }
    std::string sessionBusAddress() const;
    bool overviewClosed() const;

    ScratchDirectory folder;
    std::optional<ChildProcess> session;
    std::string display;
    std::string authority;
};
