#pragma once

#include "FrameExtents.h"

#include <opencv2/core.hpp>

#include <optional>

// Qt's pixels, in which OpenCV sizes and places its windows, against the X server's: Qt scales
// its windows on a screen of high density, by the screen's DPI or by its own variables.
struct QtScale {
    double factor = 1;

    // From a window's size asked in Qt's pixels and the size the server's window took; none where
    // the size taken keeps no aspect (cut down to the screen or raised to a least size).
    static std::optional<QtScale> fromSizes(const cv::Size& asked, const cv::Size& taken);
    // From where a window's picture's centre lies, in Qt's pixels (picture, from the screen's
    // origin) and in the server's (the window's inside): OpenCV's window puts no bars beside its
    // picture and centres it across its width.
    static QtScale fromCentres(const cv::Rect& inside, const cv::Rect& picture);

    // An area of the screen in Qt's pixels, rounded inwards.
    cv::Rect toQt(const cv::Rect& area) const;
    // A frame in Qt's pixels, rounded outwards.
    FrameExtents toQt(const FrameExtents& frame) const;
    // A size in Qt's pixels, rounded down.
    cv::Size toQt(const cv::Size& size) const;
    // A place or a size in Qt's pixels, in the server's as Qt rounds it.
    cv::Point toServer(const cv::Point& point) const;
    cv::Size toServer(const cv::Size& size) const;
    // Whether two places (or sizes) in the server's pixels are one as Qt rounds its own to them.
    bool near(const cv::Point& a, const cv::Point& b) const;
};
