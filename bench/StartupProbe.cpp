/*
 * Times the steps of one start from inside the process: opening the device, building three filters
 * and running the chain once. All marks are read from one starting point, so a step's time is the
 * difference of two marks.
 */
#include "ChainSettings.h"
#include "Probes.h"

#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "ImageFilter.h"
#include "SobelFilter.h"
#include "SyntheticFrames.h"

#include <chrono>
#include <cstdio>

using namespace chainSettings;

int runStartupProbe()
{
    const auto start = std::chrono::steady_clock::now();
    const auto since = [&start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    DeviceInterface device;
    const double deviceReady = since();
    ImageFilter grey(device, greyKernelFile, greyKernel, colourPixelBytes, greyPixelBytes, true);
    SobelFilter sobel(device, greyKernelFile, sobelKernel, greyPixelBytes, greyPixelBytes, true);
    EffectFilter effect(device, effectKernelFile, effectKernel, colourPixelBytes, greyPixelBytes,
                        colourPixelBytes, true);
    const double programsBuilt = since();
    // The frame and the output pictures are made between two marks, so that their cost falls in no
    // printed figure: marks of 100, 400, 410 and 450 ms print 100, 300 and 40.
    const cv::Mat frame = syntheticFrame(640, 480, 0);
    cv::Mat converted(frame.rows, frame.cols, CV_8UC1), edge(frame.rows, frame.cols, CV_8UC1),
        effectFrame(frame.rows, frame.cols, CV_8UC3);
    const double frameMade = since();
    FilterChain{grey, sobel, effect}.run(frame, converted, edge, effectFrame, frame.cols, frame.rows);
    const double firstResult = since();
    std::printf("ready: in main: device %.1f ms, three builds %.1f ms, first chain run %.1f ms\n",
                deviceReady, programsBuilt - deviceReady, firstResult - frameMade);
    // Into a pipe the line would stay buffered until exit, after the filters and the device are
    // torn down.
    std::fflush(stdout);
    return 0;
}
