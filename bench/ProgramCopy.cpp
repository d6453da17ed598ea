// The program itself, in three instrumented forms for the benchmark: the same globals, the same
// frame loop and the same windows, camera 0 opened as the program opens it unless said otherwise.
//   edgeInkCopy timed PASS-LOG   with a display that times every pass: each pass appends one line
//                                to PASS-LOG, "<poll ms> <chain ms> <windows ms>": the key poll
//                                (in which the windows paint), what comes between the poll and the
//                                first window (the camera read, when there is a camera, and the
//                                chain), and the four imshow calls;
//   edgeInkCopy plain-reads      with every camera frame read by OpenCV's plain read, which takes
//                                the oldest frame waiting, as the program did before it took the
//                                newest;
//   edgeInkCopy camera0 default|v4l2 SHOWN-LOG
//                                with camera 0 opened through OpenCV's own backend order (GStreamer
//                                first, where it is installed) or through its V4L2 backend, as the
//                                program opens it, and a display that appends one line to SHOWN-LOG
//                                for every frame it shows in "preview": "shown seq=<n> at=<us>
//                                size=<W>x<H>", the number the test camera stamped into it
//                                (-1: none read) and when, on the monotonic clock.
#include "ChainSettings.h"
#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "FrameLoop.h"
#include "ImageFilter.h"
#include "ProgramExit.h"
#include "ProgramWindows.h"
#include "ReleasedBeforeExit.h"
#include "SobelFilter.h"
#include "WindowStamp.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

using namespace chainSettings;

// As in the program: released before the process begins to exit (exitProgram).
ReleasedBeforeExit<DeviceInterface> globalDevice;
ReleasedBeforeExit<ImageFilter> greyFilter(*globalDevice, greyKernelFile, greyKernel,
                                           colourPixelBytes, greyPixelBytes, true);
ReleasedBeforeExit<SobelFilter> sobelFilter(*globalDevice, greyKernelFile, sobelKernel,
                                            greyPixelBytes, greyPixelBytes, true);
ReleasedBeforeExit<EffectFilter> effectFilter(*globalDevice, effectKernelFile, effectKernel,
                                              colourPixelBytes, greyPixelBytes, colourPixelBytes,
                                              true);

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class TimingDisplay : public ProgramWindows {
public:
    explicit TimingDisplay(int log) : log(log) {}

    int pollKey(int delayMilliseconds) override
    {
        pollStart = Clock::now();
        const int key = ProgramWindows::pollKey(delayMilliseconds);
        pollEnd = Clock::now();
        return key;
    }

    void show(const std::string& name, const cv::Mat& image) override
    {
        if (name == "preview")
            showStart = Clock::now();
        ProgramWindows::show(name, image);
        if (name == "effect")
            writePass();
    }

private:
    // One write of one line, so that a line is whole whenever the program is ended.
    void writePass() const
    {
        char line[96];
        const int length = std::snprintf(line, sizeof line, "%.4f %.4f %.4f\n",
                                         millisecondsBetween(pollStart, pollEnd),
                                         millisecondsBetween(pollEnd, showStart),
                                         millisecondsBetween(showStart, Clock::now()));
        [[maybe_unused]] const ssize_t written = write(log, line, static_cast<std::size_t>(length));
    }

    int log;
    Clock::time_point pollStart, pollEnd, showStart;
};

// Says which camera frame each preview shows, by the number the test camera stamps into its top
// band: only that band is read, so that the reading costs little beside the pass.
class ShownFrameDisplay : public ProgramWindows {
public:
    explicit ShownFrameDisplay(int log) : log(log) {}

    void show(const std::string& name, const cv::Mat& image) override
    {
        if (name == "preview")
            writeShown(image);
        ProgramWindows::show(name, image);
    }

private:
    void writeShown(const cv::Mat& image) const
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int bandRows = std::min(image.rows, std::max(32, image.cols / 8));
        const std::optional<std::uint32_t> number =
            readFrameNumber(image(cv::Rect(0, 0, image.cols, bandRows)), image.cols, image.rows);
        char line[128];
        const int length = std::snprintf(line, sizeof line, "shown seq=%ld at=%lld size=%dx%d\n",
                                         number ? static_cast<long>(*number) : -1L,
                                         now.tv_sec * 1000000LL + now.tv_nsec / 1000, image.cols, image.rows);
        [[maybe_unused]] const ssize_t written = write(this->log, line, static_cast<std::size_t>(length));
    }

    int log;
};

// Camera 0, handed to the loop behind a capture of its own that has no backend: the loop then
// reads it with the plain read.
class PlainReadCamera : public cv::VideoCapture {
public:
    PlainReadCamera() : camera(openCamera()) {}
    bool isOpened() const override { return camera.isOpened(); }
    bool read(cv::OutputArray image) override { return camera.read(image); }

private:
    cv::VideoCapture camera;
};

// The loop on capture with a display that writes to the log file at logPath.
template <typename LoggingDisplay>
int runLogging(cv::VideoCapture capture, const char* logPath)
{
    const int log = open(logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        std::perror(logPath);
        return 2;
    }
    LoggingDisplay display(log);
    ProcessorShare processors;
    const int status =
        runFrameLoop(capture, display, FilterChain{*greyFilter, *sobelFilter, *effectFilter}, processors);
    close(log);
    return status;
}

int runWithPlainReads()
{
    PlainReadCamera capture;
    ProgramWindows display;
    ProcessorShare processors;
    return runFrameLoop(capture, display, FilterChain{*greyFilter, *sobelFilter, *effectFilter}, processors);
}

int runMode(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    if (mode == "timed" && argc == 3)
        return runLogging<TimingDisplay>(openCamera(), argv[2]);
    if (mode == "plain-reads" && argc == 2)
        return runWithPlainReads();
    if (mode == "camera0" && argc == 4 && (std::string(argv[2]) == "default" || std::string(argv[2]) == "v4l2"))
        return runLogging<ShownFrameDisplay>(std::string(argv[2]) == "v4l2" ? openCamera() : cv::VideoCapture(0),
                                             argv[3]);
    std::fprintf(stderr, "usage: edgeInkCopy timed PASS-LOG | edgeInkCopy plain-reads | "
                         "edgeInkCopy camera0 default|v4l2 SHOWN-LOG\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    exitProgram(runMode(argc, argv));
}
