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

// The images inChainForm makes on the way to packed 8-bit colour, in bytes per pixel.
std::uint64_t conversionBytesPerPixel(const cv::Mat& frame)
{
    const std::uint64_t eightBitCopy = frame.depth() == CV_8U ? 0 : frame.channels();
    const bool packedCopy = frame.channels() != 3 || !frame.isContinuous();
    return eightBitCopy + (packedCopy ? colourBytesPerPixel : 0);
}

// A byte count for a message: whole GiB from 10 GiB up, tenths of a GiB from 1 GiB, whole MiB
// below. A need is rounded up and room down, so that a need shown is always the larger.
std::string approximately(std::uint64_t bytes, bool roundUp)
{
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;
    const std::uint64_t step = bytes >= 10 * gibibyte ? gibibyte : bytes >= gibibyte ? gibibyte / 10 : mebibyte;
    const std::uint64_t steps = roundUp ? bytes / step + (bytes % step != 0) : bytes / step;
    std::ostringstream text;
    if (step == gibibyte / 10)
        text << steps / 10 << "." << steps % 10 << " GiB";
    else
        text << steps << (step == mebibyte ? " MiB" : " GiB");
    return text.str();
}

} // namespace

std::optional<std::string> FrameImages::take(const cv::Mat& frame)
{
    if (auto problem = problemWith(frame))
        return problem;
    if (frame.size() != weighedSize || frame.type() != weighedType) {
        if (auto problem = memoryProblemWith(frame, AvailableMemory::ofThisProcess()))
            return problem;
        weighedSize = frame.size();
        weighedType = frame.type();
    }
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

std::optional<std::string> FrameImages::memoryProblemWith(const cv::Mat& frame, const AvailableMemory& memory)
{
    const std::uint64_t pixels = frame.total();
    const std::uint64_t bytesPerPixel = runBytesPerPixel + conversionBytesPerPixel(frame);
    if (memory.holds(pixels, bytesPerPixel))
        return std::nullopt;
    const std::uint64_t need = pixels <= UINT64_MAX / bytesPerPixel ? pixels * bytesPerPixel : UINT64_MAX;
    std::ostringstream text;
    text << "its " << frame.cols << " x " << frame.rows << " pixels need about " << approximately(need, true) << ", more than the "
         << approximately(*memory.bytes(), false) << " available";
    return text.str();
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
