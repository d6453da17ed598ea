/*
 * Judges rectangles and captures without touching a display. expectTwoByTwoInside reports each
 * broken rule of the grid as a test failure, while twoByTwo answers the same layout question
 * silently, without a work area, so it can be asked repeatedly. pictureIn finds the test picture
 * by colour.
 */
#include "GridChecks.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace gridChecks {

void expectTwoByTwoInside(const std::vector<cv::Rect>& framed, const cv::Rect& workArea)
{
    // Ends this function on a wrong count, before the fixed indices below are used; the caller
    // carries on.
    ASSERT_EQ(framed.size(), 4u);
    for (std::size_t i = 0; i < framed.size(); ++i) {
        // Checked by itself because a zero rectangle would pass the containment and overlap
        // checks.
        EXPECT_FALSE(framed[i].empty()) << windowTitles[i];
        // The intersection equals the window only when it lies wholly inside: x 1500 with width
        // 200 in an area 1600 wide from 0 is cut to width 100.
        EXPECT_EQ(framed[i] & workArea, framed[i]) << windowTitles[i] << " " << framed[i] << " in " << workArea;
        for (std::size_t j = i + 1; j < framed.size(); ++j)
            EXPECT_TRUE((framed[i] & framed[j]).empty())
                << windowTitles[i] << " " << framed[i] << " over " << windowTitles[j] << " " << framed[j];
    }
    EXPECT_EQ(framed[0].y, framed[1].y);
    EXPECT_EQ(framed[2].y, framed[3].y);
    EXPECT_EQ(framed[0].x, framed[2].x);
    EXPECT_EQ(framed[1].x, framed[3].x);
    EXPECT_GT(framed[1].x, framed[0].x);
    EXPECT_GT(framed[2].y, framed[0].y);
}

bool twoByTwo(const std::vector<cv::Rect>& framed)
{
    if (framed.size() != 4 || std::any_of(framed.begin(), framed.end(), [](const cv::Rect& r) { return r.empty(); }))
        return false;
    for (std::size_t i = 0; i < framed.size(); ++i)
        for (std::size_t j = i + 1; j < framed.size(); ++j)
            if (!(framed[i] & framed[j]).empty())
                return false;
    // Only left and top edges must line up; sizes may differ.
    return framed[0].y == framed[1].y && framed[2].y == framed[3].y && framed[0].x == framed[2].x &&
           framed[1].x == framed[3].x && framed[1].x > framed[0].x && framed[2].y > framed[0].y;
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

} // namespace gridChecks
