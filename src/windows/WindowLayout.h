#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <chrono>
#include <functional>
#include <string>

// Lays out the four windows, once each shows a picture of that size: reads what the desktop is
// (DesktopTraits), chooses one Placement from it, and applies it. handleEvents handles the window
// system's events for a moment.
void layOutWindows(const std::array<std::string, 4>& names, const cv::Size& picture,
                   const std::function<void()>& handleEvents);

// Whether the window of that name has been closed, as a window manager's close button closes it.
bool windowGone(const std::string& name);

// Looks until done holds or patience has passed, calling meanwhile between two looks; whether it
// held.
bool waitUntil(std::chrono::milliseconds patience, const std::function<bool()>& done,
               const std::function<void()>& meanwhile);
