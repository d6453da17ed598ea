#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testCameraDevice {

constexpr unsigned mostBuffers = 32;

struct FrameSize {
    int width, height;
};

// What the test camera is, from its environment variables (TestCamera.cpp describes them).
struct DeviceSettings {
    std::vector<FrameSize> sizes; // the first is the size it opens with
    std::vector<std::uint32_t> formats;
    double framesPerSecond = 30;
    unsigned maxBuffers = mostBuffers;
    int openError = 0;
    long unplugAfter = -1;
    long stallAfter = -1;
    long brokenFrom = -1;
    bool brokenOversized = true;
    std::string logPath;

    static DeviceSettings fromEnvironment();
};

} // namespace testCameraDevice
