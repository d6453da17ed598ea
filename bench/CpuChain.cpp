/*
 * Runs grey conversion, Sobel magnitude and darkening in turn with OpenCV calls, each stage
 * reading the image the one before it wrote and timed in its own millisecondsOf call.
 */
#include "CpuChain.h"

#include "Timing.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

CpuChain::Times CpuChain::run(const cv::Mat& frame, cv::Mat& grey, cv::Mat& edge,
                              cv::Mat& effect, float edgeParameter, float effectParameter)
{
    Times times;
    times.grey = millisecondsOf([&] { cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY); });
    times.sobel = millisecondsOf([&] {
        cv::Sobel(grey, gradientX, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
        cv::Sobel(grey, gradientY, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
        gradientX.convertTo(floatX, CV_32F);
        gradientY.convertTo(floatY, CV_32F);
        cv::magnitude(floatX, floatY, magnitude);
        // The conversion saturates: with a parameter of 1, a magnitude of 300 becomes 255 instead
        // of wrapping.
        magnitude.convertTo(edge, CV_8U, edgeParameter);
    });
    times.effect = millisecondsOf([&] {
        // keep = 255 x (1 - percent % x edge / 255), then colour x keep / 255
        const double percent = std::clamp(static_cast<int>(effectParameter), 0, 100);
        // At 50 percent an edge of 100 gives 255 - 50 = 205, so a colour byte of 200 becomes 161.
        edge.convertTo(keep, CV_8U, -percent / 100.0, 255.0);
        cv::cvtColor(keep, keepColour, cv::COLOR_GRAY2BGR);
        cv::multiply(frame, keepColour, effect, 1.0 / 255.0);
    });
    return times;
}
