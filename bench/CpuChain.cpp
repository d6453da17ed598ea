#include "CpuChain.h"

#include "Timing.h"

#include <opencv2/imgproc.hpp>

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
        magnitude.convertTo(edge, CV_8U, edgeParameter);
    });
    times.effect = millisecondsOf([&] {
        const double threshold = static_cast<int>(effectParameter);
        cv::threshold(edge, mask, threshold, 255, cv::THRESH_BINARY);
        cv::subtract(cv::Scalar(255), edge, keep);
        cv::cvtColor(keep, keepColour, cv::COLOR_GRAY2BGR);
        cv::multiply(frame, keepColour, darkened, 1.0 / (255.0 - threshold));
        frame.copyTo(effect);
        darkened.copyTo(effect, mask);
    });
    return times;
}
