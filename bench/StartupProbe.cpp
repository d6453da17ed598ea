#include "ChainSettings.h"
#include "StartupProbe.h"

#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "ImageFilter.h"
#include "ProbeReport.h"
#include "SobelFilter.h"
#include "SyntheticFrames.h"
#include "Timing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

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
    const cv::Mat frame = syntheticFrame(640, 480, 0);
    cv::Mat converted(frame.rows, frame.cols, CV_8UC1), edge(frame.rows, frame.cols, CV_8UC1),
        effectFrame(frame.rows, frame.cols, CV_8UC3);
    const double frameMade = since();
    FilterChain{grey, sobel, effect}.run(frame, converted, edge, effectFrame, frame.cols, frame.rows);
    const double firstResult = since();
    std::printf("ready: in main: device %.1f ms, three builds %.1f ms, first chain run %.1f ms\n",
                deviceReady, programsBuilt - deviceReady, firstResult - frameMade);
    std::fflush(stdout);
    return 0;
}

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::cerr << "start-up probe: " << what << std::endl;
    std::exit(EXIT_FAILURE);
}

} // namespace

StartupFigures measureStartup(const std::string& executable, const std::string& cacheDirectory)
{
    const auto start = std::chrono::steady_clock::now();
    ChildProcess probe({executable, "--startup-probe"}, std::filesystem::current_path(),
                       {"POCL_CACHE_DIR=" + cacheDirectory});
    // Its one line comes when it is ready; looked for every millisecond.
    while (probe.standardOutputSoFar().empty() && probe.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const std::string report = probeReport(probe.wait(std::chrono::minutes(5)));
    if (report.empty())
        fail("the probe child failed (run it from the repository root)");
    return StartupFigures{milliseconds, report};
}
