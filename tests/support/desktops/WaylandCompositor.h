#pragma once

#include "ChildProcess.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The Wayland compositor's socket in a runtime folder (wayland-N), for WAYLAND_DISPLAY; empty for
// none.
std::string waylandSocketIn(const std::filesystem::path& runtimeFolder);

// sway, a tiling Wayland compositor, headless with one output of the given size and, where asked,
// an Xwayland for X clients, up once this is made. sway does not run as root: it runs as the unprivileged
// user nobody, in a runtime folder of its own, which clients of other users reach by the
// socket's path. It runs under the session guard, so that it and its Xwayland end with it, or
// with the test process however it dies.
class WaylandCompositor {
public:
    enum class XDisplay { none, xwayland };

    WaylandCompositor(const cv::Size& screen, XDisplay xDisplay);
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;
    ~WaylandCompositor();

    // The compositor's socket, for WAYLAND_DISPLAY.
    std::string waylandSocket() const { return waylandSocketIn(runtime()); }
    // ":N", its Xwayland's display; empty without one.
    const std::string& xDisplay() const { return display; }
    // Runs a Wayland tool (grim, wtype) against the compositor, or swaymsg on its IPC socket, to
    // its end.
    ProcessResult tool(const std::vector<std::string>& command) const;
    ProcessResult message(const std::vector<std::string>& arguments) const;

private:
    std::filesystem::path runtime() const { return folder.path() / "runtime"; }

    ScratchDirectory folder;
    std::optional<ChildProcess> session;
    std::string display;
};
