#pragma once

#include "ChildProcess.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <optional>
#include <string>

// KDE Plasma's compositor, kwin_wayland, on a virtual output of the given size with its Xwayland
// for X clients, up once this is made. It refuses to start from /usr/bin, whose copy carries file
// capabilities, so a copy of its own without them runs (KWIN_WAYLAND_PROGRAM, in the build tree).
// It runs in a session bus of its own, in a runtime folder of its own, under the session guard,
// so that it, its bus and its Xwayland end with it, or with the test process however it dies.
class KwinCompositor {
public:
    explicit KwinCompositor(const cv::Size& screen);
    KwinCompositor(const KwinCompositor&) = delete;
    KwinCompositor& operator=(const KwinCompositor&) = delete;
    ~KwinCompositor();

    // The compositor's socket, for WAYLAND_DISPLAY.
    std::string waylandSocket() const;
    // ":N", its Xwayland's display, and the file of its key (empty where it needs none).
    const std::string& xDisplay() const { return display; }
    const std::string& xAuthority() const { return authority; }
    // What the output shows, as kwin's screenshot interface takes it; empty where it could not be
    // taken.
    cv::Mat screenshot() const;
    // Why kwin takes no screenshot, as its session bus answers a try; empty where it takes one.
    // (KDE 6's kwin_wayland on its virtual output here has no screenshot interface.)
    std::string screenshotRefusal() const;
    // Closes the native windows of that title, as their close buttons would (a kwin script).
    void closeWindows(const std::string& title) const;

private:
    std::filesystem::path runtime() const { return folder.path() / "runtime"; }
    std::string sessionBusAddress() const;

    ScratchDirectory folder;
    std::optional<ChildProcess> session;
    std::string display;
    std::string authority;
};
