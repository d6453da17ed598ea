#pragma once

#include "EffectFilter.h"
#include "ImageFilter.h"
#include "SobelFilter.h"

#include <opencv2/core.hpp>

// The three stages every frame passes through: grey, Sobel edges, effect.
struct FilterChain {
    static constexpr cl_float edgeParameter = 0.5f;
    static constexpr cl_float effectParameter = 90.0f;

    ImageFilter& greyFilter;
    SobelFilter& sobelFilter;
    EffectFilter& effectFilter;

    // frame: 8-bit, 3 channels; the results are packed images of the given size.
    void run(const cv::Mat& frame, cv::Mat& convertedFrame, cv::Mat& edgeFrame,
             cv::Mat& effectFrame, cl_uint imageWidth, cl_uint imageHeight) const;
};
