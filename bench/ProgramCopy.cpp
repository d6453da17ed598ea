// The program itself, in two instrumented forms for the benchmark: the same globals, the same
// frame loop and the same windows.
//   edgeInkCopy timed PASS-LOG   with a display that times every pass: each pass appends one line
//                                to PASS-LOG, "<poll ms> <chain ms> <windows ms>": the key poll
//                                (in which the windows paint), what comes between the poll and the
//                                first window (the camera read, when there is a camera, and the
//                                chain), and the four imshow calls;
//   edgeInkCopy plain-reads      with every camera frame read by OpenCV's plain read, which takes
//                                the oldest frame waiting, as the program did before it took the
//                                newest.
#include "DeviceInterface.h"
#include "Display.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "FrameLoop.h"
#include "ImageFilter.h"
#include "SobelFilter.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

DeviceInterface globalDevice;
ImageFilter greyFilter(globalDevice, "src/greyImageFilters.cl", "grey", 3, 1, true);
SobelFilter sobelFilter(globalDevice, "src/greyImageFilters.cl", "sobel", 1, 1, true);
EffectFilter effectFilter(globalDevice, "src/effectFilter.cl", "effectFilter", 3, 1, 3, true);

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

class TimingDisplay : public Display {
public:
    explicit TimingDisplay(int log) : log(log) {}

    int pollKey(int delayMilliseconds) override
    {
        pollStart = Clock::now();
        const int key = Display::pollKey(delayMilliseconds);
        pollEnd = Clock::now();
        return key;
    }

    void show(const std::string& name, const cv::Mat& image) override
    {
        if (name == "preview")
            showStart = Clock::now();
        Display::show(name, image);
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

// Camera 0, handed to the loop behind a capture of its own that has no backend: the loop then
// reads it with the plain read.
class PlainReadCamera : public cv::VideoCapture {
public:
    PlainReadCamera() : camera(0) {}
    bool isOpened() const override { return camera.isOpened(); }
    bool read(cv::OutputArray image) override { return camera.read(image); }

private:
    cv::VideoCapture camera;
};

int runTimed(const char* passLog)
{
    const int log = open(passLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        std::perror(passLog);
        return 2;
    }
    cv::VideoCapture capture(0);
    TimingDisplay display(log);
    const int status = runFrameLoop(capture, display, FilterChain{greyFilter, sobelFilter, effectFilter});
    close(log);
    return status;
}

int runWithPlainReads()
{
    PlainReadCamera capture;
    Display display;
    return runFrameLoop(capture, display, FilterChain{greyFilter, sobelFilter, effectFilter});
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    if (mode == "timed" && argc == 3)
        return runTimed(argv[2]);
    if (mode == "plain-reads" && argc == 2)
        return runWithPlainReads();
    std::fprintf(stderr, "usage: edgeInkCopy timed PASS-LOG | edgeInkCopy plain-reads\n");
    return 2;
}
