#include "FrameLoop.h"

#include <opencv2/imgcodecs.hpp>

#include <array>
#include <iostream>

namespace {

const std::array<std::string, 4> windowNames{"preview", "converted", "edge", "effect"};

} // namespace

int runFrameLoop(cv::VideoCapture& capture, Display& display, const FilterChain& chain)
{
    cv::Mat frame;
    const bool cameraAvailable = capture.isOpened();
    if (cameraAvailable) {
        if (!capture.read(frame))
            return noFrameStatus;
    } else {
        std::cerr << "No camera detected" << std::endl;
        frame = cv::imread("preview.png", cv::IMREAD_COLOR);
        if (frame.empty())
            return noFrameStatus;
    }

    const int imageWidth = frame.cols;
    const int imageHeight = frame.rows;
    cv::Mat convertedFrame(imageHeight, imageWidth, CV_8UC1);
    cv::Mat edgeFrame(imageHeight, imageWidth, CV_8UC1);
    cv::Mat effectFrame(imageHeight, imageWidth, CV_8UC3);
    for (const std::string& name : windowNames)
        display.createWindow(name);

    while (display.pollKey(10) < 0) {
        if (cameraAvailable && !capture.read(frame))
            return noFrameStatus;
        chain.run(frame, convertedFrame, edgeFrame, effectFrame, imageWidth, imageHeight);
        display.show("preview", frame);
        display.show("converted", convertedFrame);
        display.show("edge", edgeFrame);
        display.show("effect", effectFrame);
    }

    for (const std::string& name : windowNames)
        display.destroyWindow(name);
    return keyPressedStatus;
}
