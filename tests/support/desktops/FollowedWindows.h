#pragma once

#include "ChildProcess.h"
#include "DesktopWindows.h"
#include "WindowWatch.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

// The program's four windows on an X display, each followed from the moment it is found: the
// class (WM_CLASS) it carried then, and when one of them was last moved or resized.
class FollowedWindows {
public:
    explicit FollowedWindows(const std::string& displayName);

    // Looks for the program's windows often until all four are found; false when the program ends
    // or the timeout passes first.
    bool findAll(ChildProcess& program, std::chrono::seconds timeout);
    // Waits for a while, hearing of every move and resize as it comes: long enough, after the
    // windows were found, to see a layout that waits for what the window manager never tells.
    void follow(std::chrono::milliseconds duration);
    // Expects one application's windows from the moment they are there (GoogleTest expectations).
    void expectOneApplication() const;
    // How long after the windows were all found one was last moved or resized; zero for never.
    long long layoutMilliseconds() const;

    const DesktopWindows windows;

private:
    WindowWatch watch;
    std::map<std::string, std::string> classes; // "instance/class", by title
    std::chrono::steady_clock::time_point found;
    std::optional<std::chrono::steady_clock::time_point> configured;
};
