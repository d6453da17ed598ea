#include "GridChecks.h"

#include <opencv2/imgproc.hpp>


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
    cv::inRange(capture, background - cv::Scalar::all(30), background + cv::Scalar::all(30), mask);
    return cv::boundingRect(mask);
}

} // namespace gridChecks
