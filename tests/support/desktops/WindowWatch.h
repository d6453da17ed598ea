#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

// The tests' own X connection that follows windows from the moment they are found: what class
// (WM_CLASS) each carried then, when one was last moved or resized, by the program or by the
// window manager (which tells a window it keeps in place, or a size it refuses, with a
// configure event of its own), and how often each was drawn into since (the X server's DAMAGE
// reports: every picture the program shows is drawn into its window).
class WindowWatch {
public:
    explicit WindowWatch(const std::string& displayName);

    // Follows the window from now on; its WM_CLASS now, as "instance/class" ("" for none).
    std::string follow(unsigned long window);
    // Handles the events that have come; when a window followed was last configured, if ever.
    std::optional<std::chrono::steady_clock::time_point> lastConfigured();
    // Handles the events that have come; how many times the window was drawn into since it was
    // followed, and since a window followed was last configured.
    std::size_t drawings(unsigned long window);
    std::size_t drawingsSinceConfigured(unsigned long window);

private:
    struct Closer {
        void operator()(_XDisplay* display) const;
    };
    void handleEvents();

    std::unique_ptr<_XDisplay, Closer> connection;
    int damageEvent = 0;
    std::optional<std::chrono::steady_clock::time_point> configured;
    std::map<unsigned long, std::size_t> drawn;
    std::map<unsigned long, std::size_t> drawnSinceConfigured;
};
