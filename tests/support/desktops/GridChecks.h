#pragma once

#include "Findings.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// What the tests ask of the program's four windows and their pictures on a screen.
namespace gridChecks {

const std::vector<std::string> windowTitles{"preview", "converted", "edge", "effect"};

// The four framed windows inside the work area, two by two in the titles' order, none over
// another.
Findings twoByTwoInside(const std::vector<cv::Rect>& framed, const cv::Rect& workArea);
// The same as GoogleTest expectations.
void expectTwoByTwoInside(const std::vector<cv::Rect>& framed, const cv::Rect& workArea);

// Whether the four framed windows lie two by two in the titles' order, none over another.
bool twoByTwo(const std::vector<cv::Rect>& framed);

// Where the test picture (programLayout::addPreviewImage) lies in a capture: the bounds of its
// background colour; empty where there is none.
cv::Rect pictureIn(const cv::Mat& capture);

// The scale at which the test picture shows on a screen, as read from a capture of it: the
// largest whole picture's; 0 for none.
double shownScale(const cv::Mat& capture, const cv::Size& picture);
// Whether a picture shown at that scale is as the grid shows it on the screen, as native windows
// are sized: at its own size where that fits a quarter of the screen with the window's bars, else
// inside a quarter and bound by its width or by its height less the bars.
bool scaleOfTheGrid(double scale, const cv::Size& picture, const cv::Size& screen);

} // namespace gridChecks
