#pragma once

#include <opencv2/core.hpp>

// A colour frame with structure: colour gradients, filled and outlined shapes and lines of
// text, so that every branch of the kernels (flat areas, weak and strong edges) is taken.
// Different indices move the shapes, as in a live picture.
cv::Mat syntheticFrame(int width, int height, int index);
