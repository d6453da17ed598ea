#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>

// The frame number the test camera stamped into a frame (FrameStamp.h), read back from a picture
// of a window that shows the frame or one of its results (grey, edges, ink), scaled to any size
// and framed by the window's own bars: the stamp's band is found as the first row of the picture
// that is dark over most of its width. None when no band is found or its check bits disagree.
std::optional<std::uint32_t> readFrameNumber(const cv::Mat& windowPicture, int frameWidth, int frameHeight);
