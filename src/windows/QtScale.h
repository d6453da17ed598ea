#pragma once

#include "FrameExtents.h"

#include <opencv2/core.hpp>

#include <string>

class WindowSystem;

// Qt's pixels, in which OpenCV sizes and places its windows, against the X server's: Qt scales
// its windows on a screen of high density, by the screen's DPI or by its own variables.
struct QtScale {
    double factor = 1;
    // Whether the window manager gives a window the size asked for: a tiling one keeps its own.
    bool sizesTaken = true;

    // An area of the screen in Qt's pixels, rounded inwards.
    cv::Rect toQt(const cv::Rect& area) const;
    // A frame in Qt's pixels, rounded outwards.
    FrameExtents toQt(const FrameExtents& frame) const;
    // A size in Qt's pixels, rounded down.
    cv::Size toQt(const cv::Size& size) const;
    // A place or a size in Qt's pixels, in the server's as Qt rounds it.
    cv::Point toServer(const cv::Point& point) const;
    cv::Size toServer(const cv::Size& size) const;
};

// Learnt from what the X server makes of two sizes asked for on the window of that name. Where
// the window manager keeps its own size, the window is given back the size it has.
QtScale learnQtScale(const WindowSystem& windowSystem, const std::string& name);
