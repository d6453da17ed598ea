#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

// Reads camera frames for a loop that may be slower than the camera. A camera keeps several
// buffers queued; when the loop falls behind, they fill with frames that then wait, and a plain
// read hands out the oldest of them, so that what the loop shows lags the world by as many frame
// periods as there are buffers. This reader takes a frame and, as long as the frame taken is more
// than one frame period old (by the capture time the driver stamps on it), the camera has
// delivered a newer one since: it takes that one instead, handing the older buffer back, and
// converts only the last. Where the loop keeps up, the first frame taken is the newest and this
// is a plain read. Captures that do not tell a frame's capture time on the same clock, and
// cameras that do not tell their frame rate, are read plainly.
class NewestFrameReader {
public:
    // Made before the capture's first read.
    explicit NewestFrameReader(cv::VideoCapture& capture);

    // false when no frame can be read.
    bool read(cv::Mat& frame);

private:
    // Whether the frame last taken was captured more than one frame period ago, by a capture
    // time that is plausible.
    bool olderThanOnePeriod() const;

    cv::VideoCapture& capture;
    double periodMilliseconds = 0; // 0: read plainly
    int buffers = 0;               // the most frames that can wait
    double lastReadMilliseconds;   // when the last read (or this reader) was made, monotonic clock
};
