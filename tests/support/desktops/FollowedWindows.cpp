/*
 * Finds the program's four windows on an X display by polling and measures how long their layout
 * keeps changing. findAll stores the class of each window and the moment the set is complete, and
 * follow then keeps the time of the latest move or resize. The two reporting methods only read
 * what those calls left behind, so they come last.
 */
#include "FollowedWindows.h"

#include "GridChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using gridChecks::windowTitles;

FollowedWindows::FollowedWindows(const std::string& displayName) : windows(displayName), watch(displayName) {}

bool FollowedWindows::findAll(ChildProcess& program, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const std::string& title : windowTitles) {
            const unsigned long window = windows.windowOf(title, program.processId());
            // Windows may appear in different passes: one found earlier keeps the class it had
            // then, and only a missing title is followed anew.
            if (classes.count(title) == 0 && window != 0)
                classes[title] = watch.follow(window);
        }
        if (classes.size() == windowTitles.size()) {
            found = std::chrono::steady_clock::now();
            return true;
        }
        if (!program.running() || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void FollowedWindows::follow(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        configured = watch.lastConfigured();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void FollowedWindows::expectOneApplication() const
{
    for (const std::string& title : windowTitles) {
        // A title never found compares as an empty string, so it fails under its own name.
        const auto carried = classes.find(title);
        EXPECT_EQ(carried == classes.end() ? std::string() : carried->second, "edgeInk/EdgeInk") << title;
    }
}

long long FollowedWindows::layoutMilliseconds() const
{
    // With no move or resize the difference is zero. One that came before the last window was
    // found gives a negative difference, say -200 ms, which is raised to 0.
    const auto last = configured.value_or(found);
    return std::max(0LL, static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(last - found).count()));
}
