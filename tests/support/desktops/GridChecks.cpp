#include "GridChecks.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace gridChecks {

Findings twoByTwoInside(const std::vector<cv::Rect>& framed, const cv::Rect& workArea)
{
    Findings found;
    found.expect(framed.size() == 4u, framed.size(), " windows");
    if (framed.size() != 4u)
        return found;
    for (std::size_t i = 0; i < framed.size(); ++i) {
        found.expect(!framed[i].empty(), windowTitles[i], " not there");
        found.expect((framed[i] & workArea) == framed[i], windowTitles[i], " ", framed[i], " in ", workArea);
        for (std::size_t j = i + 1; j < framed.size(); ++j)
            found.expect((framed[i] & framed[j]).empty(), windowTitles[i], " ", framed[i], " over ", windowTitles[j],
                         " ", framed[j]);
    }
    found.expect(framed[0].y == framed[1].y, "preview and converted not in one row: ", framed[0], " ", framed[1]);
    found.expect(framed[2].y == framed[3].y, "edge and effect not in one row: ", framed[2], " ", framed[3]);
    found.expect(framed[0].x == framed[2].x, "preview and edge not in one column: ", framed[0], " ", framed[2]);
    found.expect(framed[1].x == framed[3].x, "converted and effect not in one column: ", framed[1], " ", framed[3]);
    found.expect(framed[1].x > framed[0].x, "converted not right of preview: ", framed[1], " ", framed[0]);
    found.expect(framed[2].y > framed[0].y, "edge not below preview: ", framed[2], " ", framed[0]);
    return found;
}

void expectTwoByTwoInside(const std::vector<cv::Rect>& framed, const cv::Rect& workArea)
{
    twoByTwoInside(framed, workArea).report();
}

bool twoByTwo(const std::vector<cv::Rect>& framed)
{
    const cv::Rect everywhere(-(1 << 20), -(1 << 20), 1 << 21, 1 << 21);
    return twoByTwoInside(framed, everywhere).none();
}

cv::Rect pictureIn(const cv::Mat& capture)
{
    // The test picture's corners, blue, green, red.
    const cv::Scalar background(200, 120, 40);
    if (capture.empty())
        return {};
    cv::Mat mask;
    // Both bounds count, so blue 170 to 230, green 90 to 150 and red 10 to 70 match.
    cv::inRange(capture, background - cv::Scalar::all(30), background + cv::Scalar::all(30), mask);
    // One rectangle spans all matching pixels, so a stray one elsewhere widens it.
    return cv::boundingRect(mask);
}

// The scale at which the test picture shows on the screen, as read from the patches of its
// background colour: each patch is a picture, or what another window or the screen's edge leaves
// of one. The compositor puts a window's top-left corner on the screen, so a side that does not
// reach the screen's right or bottom edge is whole; a patch that another window covers reads
// smaller than its picture, so the largest reading is that of a whole picture. 0 for none.
double shownScale(const cv::Mat& capture, const cv::Size& picture)
{
    if (capture.empty())
        return 0;
    const cv::Scalar background(200, 120, 40);
    cv::Mat mask;
    cv::inRange(capture, background - cv::Scalar::all(30), background + cv::Scalar::all(30), mask);
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids);
    double largest = 0;
    for (int label = 1; label < count; ++label) {
        const cv::Rect patch(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                             stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT));
        if (patch.br().y < capture.rows)
            largest = std::max(largest, static_cast<double>(patch.height) / picture.height);
        else if (patch.br().x < capture.cols)
            largest = std::max(largest, static_cast<double>(patch.width) / picture.width);
    }
    return largest;
}

// Whether a picture shown at that scale is as the grid shows it: at its own size where that fits
// a quarter of the screen with the window's bars (under 80 px of height on every OpenCV here),
// else inside a quarter and bound by its width or by its height less the bars. To the pixel.
bool scaleOfTheGrid(double scale, const cv::Size& picture, const cv::Size& screen)
{
    const cv::Size quarter(screen.width / 2, screen.height / 2);
    const int maxBars = 80;
    const double pixel = 1.5 / std::min(picture.width, picture.height);
    if (picture.width <= quarter.width && picture.height <= quarter.height - maxBars)
        return std::abs(scale - 1) <= pixel;
    const cv::Size2d shown(scale * picture.width, scale * picture.height);
    const bool inside = shown.width <= quarter.width + 1 && shown.height <= quarter.height + 1;
    return inside && (shown.width >= quarter.width - 2 || shown.height >= quarter.height - maxBars);
}

} // namespace gridChecks
