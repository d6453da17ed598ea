#pragma once

#include <opencv2/core.hpp>

// The chain's three stages done on the CPU with OpenCV's own operations: grey conversion,
// 3 x 3 Sobel with replicated borders, magnitude scaled by the edge parameter and saturated to
// 8 bits, then the colour darkened in proportion to the edge strength.
// Intermediate images are kept between runs so that a run allocates nothing.
class CpuChain {
public:
    struct Times {
        double grey = 0;
        double sobel = 0;
        double effect = 0;
        double total() const { return grey + sobel + effect; }
    };

    Times run(const cv::Mat& frame, cv::Mat& grey, cv::Mat& edge, cv::Mat& effect,
              float edgeParameter, float effectParameter);

private:
    cv::Mat gradientX, gradientY, floatX, floatY, magnitude;
    cv::Mat keep, keepColour;
};
