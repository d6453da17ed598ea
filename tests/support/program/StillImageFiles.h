#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

// A "preview.png" as a user may leave it: how each is written, and the line the program ends with
// on one the image library refuses.
using PreviewWriter = std::function<void(const std::filesystem::path&)>;

PreviewWriter writesImage(const cv::Mat& image);
PreviewWriter writesBytes(const std::string& bytes);
// The first half of a PNG's bytes.
std::string truncatedPng();

inline const std::string tooLargeForTheImageLibrary =
    "cannot load preview.png: the image library refused it (pixels <= CV_IO_MAX_IMAGE_PIXELS)\n";
