/*
 * Builds the test camera's settings from environment variables, with a fallback for each one that
 * is unset or empty. The small parsers report no error for text they cannot read. Two limits are
 * applied here, so that the camera need not check them: the size list has at least one entry, and
 * the buffer count lies between 1 and mostBuffers.
 */
#include "DeviceSettings.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace testCameraDevice {

namespace {

long numberVariable(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

std::string textVariable(const char* name, const char* fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? text : fallback;
}

// A listed name gives its errno; other text is read as a decimal number, and text that does not
// start with one gives 0, the default.
int errnoNamed(const std::string& name)
{
    const std::pair<const char*, int> names[] = {
        {"EBUSY", EBUSY}, {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"ENODEV", ENODEV}, {"EIO", EIO}};
    for (const auto& [known, value] : names)
        if (name == known)
            return value;
    return static_cast<int>(std::strtol(name.c_str(), nullptr, 10));
}

// "WxH" or a list of them, "WxH,WxH,...".
std::vector<FrameSize> sizesIn(const std::string& text)
{
    std::vector<FrameSize> sizes;
    // For "640x480,bad,1280x720" the middle entry fails to parse and is skipped, leaving two sizes
    // in their order.
    for (std::size_t at = 0; at < text.size();) {
        FrameSize size{};
        if (std::sscanf(text.c_str() + at, "%dx%d", &size.width, &size.height) == 2 && size.width > 0 &&
            size.height > 0)
            sizes.push_back(size);
        const std::size_t comma = text.find(',', at);
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    if (sizes.empty())
        sizes.push_back({640, 480});
    return sizes;
}

} // namespace

DeviceSettings DeviceSettings::fromEnvironment()
{
    DeviceSettings settings;
    settings.sizes = sizesIn(textVariable("TEST_CAMERA_SIZE", "640x480"));
    const std::string formats = textVariable("TEST_CAMERA_FORMATS", "YUYV");
    // An entry is four characters and one separator: "YUYV,MJPG" is read at 0 and 5, and a tail
    // shorter than four characters is ignored.
    for (std::size_t at = 0; at + 4 <= formats.size(); at += 5)
        settings.formats.push_back(v4l2_fourcc(formats[at], formats[at + 1], formats[at + 2], formats[at + 3]));
    const char* fps = std::getenv("TEST_CAMERA_FPS");
    if (fps && *fps)
        settings.framesPerSecond = std::strtod(fps, nullptr);
    // 0 becomes 1 and 100 becomes 32. The frame clock uses mostBuffers as its "no buffer" index,
    // so a real index must stay below it.
    settings.maxBuffers = static_cast<unsigned>(
        std::clamp<long>(numberVariable("TEST_CAMERA_MAX_BUFFERS", mostBuffers), 1, mostBuffers));
    settings.openError = errnoNamed(textVariable("TEST_CAMERA_OPEN_ERROR", "0"));
    // The default of -1 turns these three off, because the camera acts on them only from 0 up.
    settings.unplugAfter = numberVariable("TEST_CAMERA_UNPLUG_AFTER", -1);
    settings.stallAfter = numberVariable("TEST_CAMERA_STALL_AFTER", -1);
    settings.brokenFrom = numberVariable("TEST_CAMERA_BROKEN_FROM", -1);
    settings.brokenOversized = textVariable("TEST_CAMERA_BROKEN_KIND", "oversized") != "table";
    settings.logPath = textVariable("TEST_CAMERA_LOG", "");
    return settings;
}

} // namespace testCameraDevice
