#pragma once

#include "ChildProcess.h"

#include <opencv2/core.hpp>

#include <filesystem>
#include <optional>
#include <string>

// weston, a Wayland compositor that places every new window itself, headless with one output of
// the given size drawn by its software renderer, and its Xwayland for X clients; up once this is
// made. It runs as the tests' user, in a runtime folder of its own, under the session guard, so
// that it and its Xwayland end with it, or with the test process however it dies.
class WestonCompositor {
public:
    explicit WestonCompositor(const cv::Size& screen);
    WestonCompositor(const WestonCompositor&) = delete;
    WestonCompositor& operator=(const WestonCompositor&) = delete;
    ~WestonCompositor();

    // The compositor's socket, for WAYLAND_DISPLAY.
    std::string waylandSocket() const;
    // ":N", its Xwayland's display.
    const std::string& xDisplay() const { return display; }
    // What the output shows (weston's screenshot tool); empty where it could not be taken.
    cv::Mat screenshot() const;

private:
    std::filesystem::path runtime() const { return folder.path() / "runtime"; }
    std::filesystem::path log() const { return folder.path() / "weston.log"; }

    ScratchDirectory folder;
    std::optional<ChildProcess> session;
    std::string display;
};
