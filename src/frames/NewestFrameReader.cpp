#include "NewestFrameReader.h"

#include <time.h>

namespace {

// Only V4L2's capture tells the capture time of a frame, on the monotonic clock that drivers
// stamp their buffers with.
bool tellsCaptureTimes(const cv::VideoCapture& capture)
{
    try {
        return capture.getBackendName() == "V4L2";
    } catch (const cv::Exception&) {
        return false; // no backend behind it
    }
}

double monotonicMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return 1e3 * static_cast<double>(now.tv_sec) + 1e-6 * static_cast<double>(now.tv_nsec);
}

} // namespace

NewestFrameReader::NewestFrameReader(cv::VideoCapture& capture)
    : capture(capture), lastReadMilliseconds(monotonicMilliseconds())
{
    if (!tellsCaptureTimes(capture))
        return;
    const double framesPerSecond = capture.get(cv::CAP_PROP_FPS);
    buffers = static_cast<int>(capture.get(cv::CAP_PROP_BUFFERSIZE));
    if (framesPerSecond > 0 && buffers > 1)
        periodMilliseconds = 1e3 / framesPerSecond;
}

bool NewestFrameReader::read(cv::Mat& frame)
{
    if (periodMilliseconds == 0)
        return capture.read(frame);
    if (!capture.grab())
        return false;
    // Each further take hands the older frame's buffer back to the camera. No more frames can
    // wait than there are buffers, so a capture time that keeps saying old cannot hold the loop.
    for (int taken = 1; taken < buffers && olderThanOnePeriod(); ++taken)
        if (!capture.grab())
            return false;
    lastReadMilliseconds = monotonicMilliseconds();
    return capture.retrieve(frame);
}

bool NewestFrameReader::olderThanOnePeriod() const
{
    const double now = monotonicMilliseconds();
    const double captured = capture.get(cv::CAP_PROP_POS_MSEC);
    const double age = now - captured;
    // A frame is not taken before it was captured, nor captured long before the last read: the
    // buffers queued then held at most one frame each. Any other time is on another clock, or
    // none.
    const double oldestPossible = now - lastReadMilliseconds + (buffers + 1) * periodMilliseconds;
    const bool plausible = captured > 0 && age >= 0 && age <= oldestPossible;
    return plausible && age > periodMilliseconds;
}
