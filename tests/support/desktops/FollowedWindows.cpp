#include "FollowedWindows.h"

#include "GridChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using gridChecks::windowTitles;

namespace {

using namespace std::chrono_literals;

constexpr auto pollInterval = 10ms;
// The program lays its windows out once their first pictures are shown, within a pass: a window
// drawn into this often since it was found has shown the pictures of passes after the layout,
// also where the desktop's own placement of new windows already looks like what a row expects
// (tiles, weston's places). The count covers a drawing or two of the window's mapping as well.
constexpr std::size_t drawingsPastTheLayout = 6;

} // namespace

FollowedWindows::FollowedWindows(const std::string& displayName) : windows(displayName), watch(displayName) {}

bool FollowedWindows::findAll(ChildProcess& program, std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const std::string& title : windowTitles) {
            const unsigned long window = windows.windowOf(title, program.processId());
            if (found.count(title) == 0 && window != 0) {
                found[title] = window;
                classes[title] = watch.follow(window);
            }
        }
        if (found.size() == windowTitles.size()) {
            foundAt = std::chrono::steady_clock::now();
            return true;
        }
        if (!program.running() || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(pollInterval);
    }
}

bool FollowedWindows::drawnSinceConfigured(std::size_t times)
{
    return std::all_of(found.begin(), found.end(), [&](const auto& window) {
        return watch.drawings(window.second) >= drawingsPastTheLayout &&
               watch.drawingsSinceConfigured(window.second) >= times;
    });
}

bool FollowedWindows::waitUntilLaidOut(ChildProcess& program, const std::function<bool()>& laidOut,
                                       std::chrono::seconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        // Drawn again after the condition was judged: nothing moved while it was.
        if (drawnSinceConfigured(3) && laidOut() && drawnSinceConfigured(3))
            return true;
        std::this_thread::sleep_for(pollInterval);
    }
    return false;
}

bool FollowedWindows::waitForDrawings(ChildProcess& program, const std::string& title, std::size_t times,
                                      std::chrono::seconds timeout)
{
    const unsigned long drawnInto = window(title);
    const std::size_t before = watch.drawings(drawnInto);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (program.running() && std::chrono::steady_clock::now() < deadline) {
        if (watch.drawings(drawnInto) >= before + times)
            return true;
        std::this_thread::sleep_for(pollInterval);
    }
    return false;
}

void FollowedWindows::expectOneApplication() const
{
    for (const std::string& title : windowTitles) {
        // A title never found compares as an empty string, so it fails under its own name.
        const auto carried = classes.find(title);
        EXPECT_EQ(carried == classes.end() ? std::string() : carried->second, "edgeInk/EdgeInk") << title;
    }
}

long long FollowedWindows::layoutMilliseconds()
{
    const auto last = watch.lastConfigured().value_or(foundAt);
    return std::max(0LL, static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(last - foundAt).count()));
}

unsigned long FollowedWindows::window(const std::string& title) const
{
    const auto known = found.find(title);
    return known == found.end() ? 0 : known->second;
}

long long FollowedWindows::millisecondsSinceFound() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - foundAt).count();
}

std::vector<cv::Rect> FollowedWindows::framedAreas() const
{
    std::vector<cv::Rect> areas;
    for (const std::string& title : windowTitles)
        areas.push_back(window(title) != 0 ? windows.framedArea(window(title)) : cv::Rect());
    return areas;
}
