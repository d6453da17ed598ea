#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

// Reads camera frames for a loop that may be slower than the camera. A camera keeps several
// buffers queued; when the loop falls behind, they fill with frames that then wait, and a plain
// read hands out the oldest of them, so that what the loop shows lags the world by as many frame
// periods as there are buffers. This reader takes a frame and then, as long as a newer one is
// already waiting, takes that one instead, and converts only the last: the frame it returns is
// the newest the camera has delivered. Where the loop keeps up, no frame waits and it is a plain
// read. Captures whose backend cannot tell whether a frame waits are read plainly.
class NewestFrameReader {
public:
    explicit NewestFrameReader(cv::VideoCapture& capture);

    // false when no frame can be read.
    bool read(cv::Mat& frame);

private:
    bool newerFrameTaken();

    cv::VideoCapture& capture;
    // The capture as the backend's wait call takes it: a second handle on the same stream.
    std::vector<cv::VideoCapture> streams;
    std::vector<int> ready;
};
