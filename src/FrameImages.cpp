#include "FrameImages.h"

#include <opencv2/imgproc.hpp>

#include <sstream>

namespace {

constexpr std::uint64_t colourBytesPerPixel = 3;

bool hasUsablePixelType(const cv::Mat& frame)
{
    const int channels = frame.channels();
    return (frame.depth() == CV_8U || frame.depth() == CV_16U) &&
           (channels == 1 || channels == 3 || channels == 4);
}

} // namespace

std::optional<std::string> FrameImages::take(const cv::Mat& frame)
{
    if (auto problem = problemWith(frame))
        return problem;
    colour = inChainForm(frame);
    converted.create(colour.rows, colour.cols, CV_8UC1);
    edge.create(colour.rows, colour.cols, CV_8UC1);
    effect.create(colour.rows, colour.cols, CV_8UC3);
    return std::nullopt;
}

// Decided from the header alone: a frame that is refused has none of its pixels read.
std::optional<std::string> FrameImages::problemWith(const cv::Mat& frame)
{
    if (frame.empty())
        return "it has no pixels";
    if (frame.dims != 2)
        return "it has " + std::to_string(frame.dims) + " dimensions, not 2";
    const std::uint64_t colourBytes =
        static_cast<std::uint64_t>(frame.cols) * static_cast<std::uint64_t>(frame.rows) * colourBytesPerPixel;
    if (colourBytes > maximumColourBytes) {
        std::ostringstream text;
        text << "its " << frame.cols << " x " << frame.rows << " pixels need " << colourBytes
             << " bytes in colour, more than the " << maximumColourBytes << " the filters take";
        return text.str();
    }
    if (!hasUsablePixelType(frame))
        return "its pixel type " + cv::typeToString(frame.type()) +
               " is not 8- or 16-bit unsigned with 1, 3 or 4 channels";
    return std::nullopt;
}

// The value range of other depths (signed, floating point) has no fixed mapping onto 0..255,
// so only 16-bit unsigned frames are converted: their full range onto the full 8-bit range.
const cv::Mat& FrameImages::inChainForm(const cv::Mat& frame)
{
    const cv::Mat* eightBit = &frame;
    if (frame.depth() == CV_16U) {
        frame.convertTo(eightBitFrame, CV_8U, 255.0 / 65535.0);
        eightBit = &eightBitFrame;
    }
    switch (eightBit->channels()) {
    case 1:
        cv::cvtColor(*eightBit, packedFrame, cv::COLOR_GRAY2BGR);
        return packedFrame;
    case 4:
        cv::cvtColor(*eightBit, packedFrame, cv::COLOR_BGRA2BGR);
        return packedFrame;
    default:
        if (eightBit->isContinuous())
            return *eightBit;
        eightBit->copyTo(packedFrame);
        return packedFrame;
    }
}
