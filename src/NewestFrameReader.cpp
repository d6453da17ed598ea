#include "NewestFrameReader.h"

namespace {

// Only V4L2's capture tells, without waiting, whether a frame waits.
bool canTellWaitingFrames(const cv::VideoCapture& capture)
{
    try {
        return capture.getBackendName() == "V4L2";
    } catch (const cv::Exception&) {
        return false; // no backend behind it
    }
}

} // namespace

NewestFrameReader::NewestFrameReader(cv::VideoCapture& capture) : capture(capture)
{
    if (canTellWaitingFrames(capture))
        streams.push_back(capture);
}

bool NewestFrameReader::read(cv::Mat& frame)
{
    if (streams.empty())
        return capture.read(frame);
    if (!capture.grab())
        return false;
    while (newerFrameTaken()) {
    }
    return capture.retrieve(frame);
}

// Takes a frame that is already waiting, in place of the one taken before; false when none waits.
bool NewestFrameReader::newerFrameTaken()
{
    // The shortest wait the call allows: it polls. (A timeout of 0 would wait for ever.)
    constexpr int64 pollOnly = 1;
    try {
        return cv::VideoCapture::waitAny(streams, ready, pollOnly);
    } catch (const cv::Exception&) {
        return false; // a camera that fails now fails the next read, which ends the loop
    }
}
