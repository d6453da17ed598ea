/*
 * Wraps picture contents in functions that write them once a path is known, so a test can choose
 * the contents before its folder exists.
 */
#include "StillImageFiles.h"

#include "FrameLoopStandIns.h"
#include "PictureFiles.h"

#include <opencv2/imgcodecs.hpp>

#include <vector>

PreviewWriter writesImage(const cv::Mat& image)
{
    // The captured Mat shares its pixels with the caller's, so later changes to them would reach
    // the file.
    return [image](const std::filesystem::path& path) { cv::imwrite(path.string(), image); };
}

PreviewWriter writesBytes(const std::string& bytes)
{
    return [bytes](const std::filesystem::path& path) { pictureFiles::writeFile(path, bytes); };
}

std::string truncatedPng()
{
    std::vector<unsigned char> encoded;
    cv::imencode(".png", colourFrame(64, 48, 5), encoded);
    return std::string(encoded.begin(), encoded.begin() + encoded.size() / 2);
}
