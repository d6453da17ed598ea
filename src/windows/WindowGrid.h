#pragma once

#include "FrameExtents.h"

#include <opencv2/core.hpp>

// The window that shows picture as large as it fits into room together with the window's chrome;
// the whole room where not even the chrome fits.
cv::Size windowFitting(const cv::Size& room, const cv::Size& picture, const cv::Size& chrome);

// Four windows of one picture size in two columns and two rows, centred in a work area: each
// picture at its own size where the grid fits, else all at the largest scale at which it fits.
// A window is its picture plus the window's own chrome (toolbar, status bar); a cell is a window
// plus the window manager's frame around it.
class WindowGrid {
public:
    WindowGrid(const cv::Rect& workArea, const cv::Size& picture, const cv::Size& chrome,
               const FrameExtents& frame);

    // The picture as each window shows it; empty when not even the chrome fits.
    const cv::Size& pictureSize() const { return shownPicture; }
    // The size of each window without its frame, as cv::resizeWindow takes it.
    const cv::Size& windowSize() const { return window; }
    // The top-left corner of the framed window in a column and row (0 or 1), as cv::moveWindow
    // takes it.
    cv::Point framePosition(int column, int row) const;

private:
    cv::Size shownPicture;
    cv::Size window;
    cv::Size cell;
    cv::Point origin;
};
