#include "FrameLoop.h"

#include "FrameImages.h"
#include "NewestFrameReader.h"
#include "SilencedStandardError.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>

namespace {

const std::array<std::string, 4> windowNames{"preview", "converted", "edge", "effect"};
const char* const stillImagePath = "preview.png";

// The still image, or an empty image when the file yields no pixels.
cv::Mat loadStillImage()
{
    // Only a regular file is read: opening a FIFO would wait for a writer, and a device may never
    // end. Anything else has no pixels, as a missing file has none.
    std::error_code unreadable;
    if (!std::filesystem::is_regular_file(stillImagePath, unreadable))
        return cv::Mat();
    try {
        // The PNG decoder reports a broken file on the standard error stream by itself.
        const SilencedStandardError quiet;
        return cv::imread(stillImagePath, cv::IMREAD_COLOR);
    } catch (const cv::Exception& refusal) {
        // An image over the image library's own pixel limit is refused before it is decoded.
        std::cerr << "cannot load " << stillImagePath << ": the image library refused it ("
                  << refusal.err << ")" << std::endl;
        return cv::Mat();
    }
}

// Hands frame to the chain's images; false, after saying why, when it cannot be used.
bool take(FrameImages& images, const cv::Mat& frame, const char* source)
{
    const auto problem = images.take(frame);
    if (problem)
        std::cerr << "cannot use " << source << ": " << *problem << std::endl;
    return !problem;
}

void showAll(ProgramWindows& display, FrameImages& images)
{
    display.show(windowNames[0], images.colourFrame());
    display.show(windowNames[1], images.convertedFrame());
    display.show(windowNames[2], images.edgeFrame());
    display.show(windowNames[3], images.effectFrame());
}

// Closing any window ends the program as a key does.
bool anyWindowClosed(ProgramWindows& display)
{
    return std::any_of(windowNames.begin(), windowNames.end(),
                       [&](const std::string& name) { return display.windowClosed(name); });
}

int runFrames(cv::VideoCapture& capture, ProgramWindows& display, const FilterChain& chain,
              ProcessorShare* processors)
{
    cv::Mat frame;
    const bool cameraAvailable = capture.isOpened();
    // Made before the first read: it counts the frames' ages from then on.
    NewestFrameReader camera(capture);
    if (cameraAvailable) {
        if (!capture.read(frame))
            return noFrameStatus;
    } else {
        std::cerr << "No camera detected" << std::endl;
        frame = loadStillImage();
        if (frame.empty())
            return noFrameStatus;
    }
    const char* const source = cameraAvailable ? "the camera frame" : stillImagePath;

    // The first frame fixes the size the images are allocated with; a camera frame of another
    // size or form later is taken on in the loop.
    FrameImages images;
    if (!take(images, frame, source))
        return noFrameStatus;
    if (!display.desktopAvailable()) {
        std::cerr << "cannot open the windows: no desktop (the X display cannot be reached)" << std::endl;
        return noFrameStatus;
    }
    for (const std::string& name : windowNames)
        display.createWindow(name);

    bool windowsArranged = false;
    while (display.pollKey(10) < 0 && !anyWindowClosed(display)) {
        if (cameraAvailable && !(camera.read(frame) && take(images, frame, source)))
            return noFrameStatus;
        if (processors)
            processors->fitTo(std::uint64_t{images.width()} * images.height(), cameraAvailable);
        chain.run(images.colourFrame(), images.convertedFrame(), images.edgeFrame(),
                  images.effectFrame(), images.width(), images.height());
        showAll(display, images);
        // Once, when the windows first show the pictures: later the windows are the user's.
        if (!windowsArranged) {
            display.arrangeWindows(windowNames, images.colourFrame().size());
            windowsArranged = true;
        }
    }

    for (const std::string& name : windowNames)
        display.destroyWindow(name);
    return keyPressedStatus;
}

int runGuarded(cv::VideoCapture& capture, ProgramWindows& display, const FilterChain& chain,
               ProcessorShare* processors)
{
    try {
        return runFrames(capture, display, chain, processors);
    } catch (const cv::Exception& failure) {
        // For example an image too large for the memory left.
        std::cerr << "the image library failed: " << failure.err << std::endl;
        return noFrameStatus;
    }
}

} // namespace

cv::VideoCapture openCamera()
{
    return cv::VideoCapture(0, cv::CAP_V4L2);
}

int runFrameLoop(cv::VideoCapture& capture, ProgramWindows& display, const FilterChain& chain,
                 ProcessorShare& processors)
{
    return runGuarded(capture, display, chain, &processors);
}

int runFrameLoop(cv::VideoCapture& capture, ProgramWindows& display, const FilterChain& chain)
{
    return runGuarded(capture, display, chain, nullptr);
}
