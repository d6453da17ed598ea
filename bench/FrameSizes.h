#pragma once

#include <string>
#include <vector>

struct FrameSize {
    int width;
    int height;
};

// In growing pixel count, so that the filters' buffers grow from one size to the next.
inline const std::vector<FrameSize> frameSizes{{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

// "WxH".
inline std::string sizeName(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

// The screen of the program's runs, a user's: the program lays its four windows out for it, and
// Qt scales each picture to its window.
inline const char* const screenSize = "1920x1080";
