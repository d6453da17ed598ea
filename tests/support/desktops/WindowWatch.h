#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct _XDisplay;

// The tests' own X connection that follows windows from the moment they are found: what class
// (WM_CLASS) each carried then, and when one was last moved or resized, by the program or by the
// window manager (which tells a window it keeps in place, or a size it refuses, with a
// configure event of its own).
class WindowWatch {
public:
    explicit WindowWatch(const std::string& displayName);

    // Follows the window from now on; its WM_CLASS now, as "instance/class" ("" for none).
    std::string follow(unsigned long window);
    // Handles the events that have come; when a window followed was last configured, if ever.
    std::optional<std::chrono::steady_clock::time_point> lastConfigured();

private:
    struct Closer {
        void operator()(_XDisplay* display) const;
    };

    std::unique_ptr<_XDisplay, Closer> connection;
    std::optional<std::chrono::steady_clock::time_point> configured;
};
