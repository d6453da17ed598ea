#pragma once

#include "ChildProcess.h"
#include "FrameExtents.h"

#include <opencv2/core.hpp>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

// The tests' own connection to an X display: where a program's windows are and how the window
// manager treats them, read from the server as any other client would; and a panel and monitors
// for the screen. Errors of windows gone in between read as no answer.
class DesktopWindows {
public:
    explicit DesktopWindows(const std::string& displayName);

    bool windowManagerRunning() const;
    // The window of that title made by the process owner; 0 for none.
    unsigned long windowOf(const std::string& title, pid_t owner) const;
    // The window's inside, as placed on the screen.
    cv::Rect clientArea(unsigned long window) const;
    // The window manager's frame around it; none (zeros) where it has not said.
    FrameExtents frameExtents(unsigned long window) const;
    // The window inside its frame.
    cv::Rect framedArea(unsigned long window) const;
    // The root's child that holds the window: the window manager's frame window (with all it
    // draws there, a shadow too), or the window itself where it is not framed; None for a window
    // gone.
    unsigned long topLevelOf(unsigned long window) const;
    // The root's children, from the bottom of the stack to its top.
    std::vector<unsigned long> stackingOrder() const;
    // The work area the window manager reports (_NET_WORKAREA, first desktop); empty for none.
    cv::Rect reportedWorkArea() const;
    // The framed areas of the owner's windows of these titles, an empty one for a window missing.
    std::vector<cv::Rect> framedAreas(const std::vector<std::string>& titles, pid_t owner) const;
    // Waits until the program's four windows of these titles are all there, none over another, two
    // by two in the titles' order, and have kept still for a second: as the program lays them out.
    // (A window manager's own placement of new windows may leave them apart and still too, while a
    // large first picture is on its way.) false when the program ends or the timeout passes first.
    bool waitUntilSideBySide(const std::vector<std::string>& titles, ChildProcess& program,
                             std::chrono::seconds timeout) const;
    // Iconic, as the window manager shows a window minimised.
    bool minimised(unsigned long window) const;

    // A dock along the top of the screen that reserves height pixels of it from other windows
    // (_NET_WM_STRUT_PARTIAL), for as long as this connection lives.
    void addTopPanel(int height);
    // Replaces the screen's monitors (RandR) with these, monitors[primary] the primary one.
    void setMonitors(const std::vector<cv::Rect>& monitors, std::size_t primary);

private:
    struct Closer {
        void operator()(_XDisplay* display) const;
    };

    std::unique_ptr<_XDisplay, Closer> connection;
};
