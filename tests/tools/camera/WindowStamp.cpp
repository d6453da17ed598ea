/*
 * Recovers a stamped frame number from a picture of a window by finding the dark band, deriving
 * the display scale from its width, and testing where each cell's square should appear. The frame
 * size passed in must be the one the stamp was drawn for, since both the scale and the squares'
 * positions come from it.
 */
#include "WindowStamp.h"

#include "FrameStamp.h"

#include <opencv2/imgproc.hpp>

namespace {

// Grey levels from 60 to 80 count as neither dark nor bright, which leaves room for scaling and
// compression noise.
constexpr int darkBelow = 60;
constexpr int brightAbove = 80;

struct Band {
    int left, top;
    double scale; // window pixels per frame pixel
};

// The longest run of dark pixels in row y: its first column and its length.
std::pair<int, int> longestDarkRun(const cv::Mat& grey, int y)
{
    int bestStart = 0, bestLength = 0, start = 0;
    const std::uint8_t* row = grey.ptr<std::uint8_t>(y);
    // The extra step at x == cols closes a run that reaches the right edge. Of equal runs the
    // first is kept.
    for (int x = 0; x <= grey.cols; ++x) {
        if (x < grey.cols && row[x] < darkBelow)
            continue;
        if (x - start > bestLength) {
            bestStart = start;
            bestLength = x - start;
        }
        start = x + 1;
    }
    return {bestStart, bestLength};
}

std::optional<Band> findBand(const cv::Mat& grey, int frameWidth)
{
    for (int y = 0; y < grey.rows; ++y) {
        const auto [start, length] = longestDarkRun(grey, y);
        // In a window 1000 pixels wide the run must reach 400; a run of 800 for a 640-pixel frame
        // gives a scale of 1.25, used for both directions.
        if (length >= grey.cols * 2 / 5)
            return Band{start, y, static_cast<double>(length) / frameWidth};
    }
    return std::nullopt;
}

// A 1 bit: a bright pixel in or around its square (its outline, in the edge image).
bool bitSet(const cv::Mat& grey, const Band& band, const frameStamp::Square& square)
{
    // With side 16, left 16, scale 1.25 and the band at column 0, the margin is 4 and the area
    // spans columns 15 to 45. The + 1 is there because a cv::Rect leaves out its second corner.
    const double margin = square.side / 4.0;
    const cv::Rect area(cv::Point(static_cast<int>(band.left + (square.left - margin) * band.scale),
                                  static_cast<int>(band.top + (square.top - margin) * band.scale)),
                        cv::Point(static_cast<int>(band.left + (square.left + square.side + margin) * band.scale) + 1,
                                  static_cast<int>(band.top + (square.top + square.side + margin) * band.scale) + 1));
    const cv::Rect inside = area & cv::Rect(0, 0, grey.cols, grey.rows);
    if (inside.empty())
        return false;
    double brightest = 0;
    cv::minMaxLoc(grey(inside), nullptr, &brightest);
    return brightest > brightAbove;
}

} // namespace

std::optional<std::uint32_t> readFrameNumber(const cv::Mat& windowPicture, int frameWidth, int frameHeight)
{
    cv::Mat grey;
    cv::cvtColor(windowPicture, grey, cv::COLOR_BGR2GRAY);
    const std::optional<Band> band = findBand(grey, frameWidth);
    if (!band)
        return std::nullopt;
    std::uint32_t bits = 0;
    for (int cell = 0; cell < frameStamp::cells; ++cell)
        if (bitSet(grey, *band, frameStamp::squareOf(cell, frameWidth, frameHeight)))
            bits |= 1u << cell;
    return frameStamp::numberOf(bits);
}
