#pragma once

#include <opencv2/core.hpp>

#include <cstdint>

// Frames in the other forms a camera or a picture file may give them, made from the tests'
// deterministic noise: grey, grey turned into colour, with an alpha channel, 16 bits a sample.
cv::Mat greyFrame(int width, int height, std::uint32_t seed);
// The grey image in all three channels: the colour image the chain must see for it.
cv::Mat replicated(const cv::Mat& grey);
cv::Mat withAlpha(const cv::Mat& image);
// 16-bit values whose 8-bit form is the given image: v x 257 covers 0..65535.
cv::Mat sixteenBit(const cv::Mat& image);
