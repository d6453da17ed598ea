// The program itself, instrumented: the same globals, the same frame loop and the same windows,
// with a display that times every pass. Each pass appends one line to the file named by the only
// argument: "<poll ms> <chain ms> <windows ms>", the key poll (in which the windows paint), what
// comes between the poll and the first window (the camera read, when there is a camera, and the
// chain), and the four imshow calls. Used by the benchmark to split the real program's pass.
#include "DeviceInterface.h"
#include "Display.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "FrameLoop.h"
#include "ImageFilter.h"
#include "PoclWorkerPinning.h"
#include "SobelFilter.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

const PoclWorkerPinning poclWorkerPinning;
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: edgeInkTimed PASS-LOG\n");
        return 2;
    }
    const int log = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0) {
        std::perror(argv[1]);
        return 2;
    }
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    cv::VideoCapture capture(0);
    TimingDisplay display(log);
    const int status = runFrameLoop(capture, display, FilterChain{greyFilter, sobelFilter, effectFilter});
    close(log);
    return status;
}
