/*
 * Builds test frames in several pixel layouts from seeded noise, each returned in a Mat that owns
 * its pixels.
 */
#include "ImageForms.h"

#include "TestImages.h"

#include <vector>

cv::Mat greyFrame(int width, int height, std::uint32_t seed)
{
    auto bytes = testImages::structured(width, height, 1, seed);
    // The Mat only wraps the local bytes, which are freed on return, so the clone is what keeps
    // the pixels alive.
    return cv::Mat(height, width, CV_8UC1, bytes.data()).clone();
}

cv::Mat replicated(const cv::Mat& grey)
{
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, colour);
    return colour;
}

cv::Mat withAlpha(const cv::Mat& image)
{
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    // The fixed seed gives the same alpha plane on every run for a given size.
    planes.push_back(greyFrame(image.cols, image.rows, 99));
    cv::Mat result;
    cv::merge(planes, result);
    return result;
}

cv::Mat sixteenBit(const cv::Mat& image)
{
    cv::Mat result;
    image.convertTo(result, CV_16U, 257.0);
    return result;
}
