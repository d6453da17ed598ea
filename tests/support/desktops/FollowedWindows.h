#pragma once

#include "ChildProcess.h"
#include "DesktopWindows.h"
#include "WindowWatch.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The program's four windows on an X display, each followed from the moment it is found: the
// class (WM_CLASS) it carried then, when one of them was last moved or resized, and how often
// each was drawn into.
class FollowedWindows {
public:
    explicit FollowedWindows(const std::string& displayName);

    // Looks for the program's windows often until all four are found; false when the program ends
    // or the timeout passes first.
    bool findAll(ChildProcess& program, std::chrono::seconds timeout);
    // Waits until the layout holds (laidOut) with every window drawn into three times since one of
    // them was last moved or resized, and often enough since it was found to be past the
    // program's layout: the program's pictures shown where the windows stay. false when the
    // program ends or the timeout passes first.
    bool waitUntilLaidOut(ChildProcess& program, const std::function<bool()>& laidOut, std::chrono::seconds timeout);
    // Waits until the window of that title has been drawn into the given number of times from
    // now on: as many of the program's passes have shown their pictures since. false when the
    // program ends or the timeout passes first.
    bool waitForDrawings(ChildProcess& program, const std::string& title, std::size_t times,
                         std::chrono::seconds timeout);
    // Expects one application's windows from the moment they are there (GoogleTest expectations).
    void expectOneApplication() const;
    // How long after the windows were all found one was last moved or resized, of what has been
    // heard so far; zero for never.
    long long layoutMilliseconds();
    // How long ago the windows were all found.
    long long millisecondsSinceFound() const;
    // The framed areas of the four windows found, in the titles' order (an empty one for a window
    // gone).
    std::vector<cv::Rect> framedAreas() const;
    // The window of that title, once found; 0 before.
    unsigned long window(const std::string& title) const;

    const DesktopWindows windows;

private:
    bool drawnSinceConfigured(std::size_t times);

    WindowWatch watch;
    std::map<std::string, unsigned long> found;   // by title
    std::map<std::string, std::string> classes; // "instance/class", by title
    std::chrono::steady_clock::time_point foundAt;
};
