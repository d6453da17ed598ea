#pragma once

#include "AvailableMemory.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <string>

// The images one pass of the chain reads and writes: the frame in the packed 8-bit, 3-channel
// form the filters take, and the three results at the frame's size. A frame of another size
// re-allocates the results; frames that keep their size and form allocate nothing.
class FrameImages {
public:
    // The filters count bytes in unsigned 32 bits: the colour image must fit.
    static constexpr std::uint64_t maximumColourBytes = UINT32_MAX;
    // What a run holds per pixel of a colour frame: the frame, the three results, the device
    // buffers (host memory too on a CPU device) and the four windows' copies. Measured with the
    // program on PoCL's CPU device under Xvfb as the growth of its peak resident memory (VmHWM)
    // from a 200 x 200 still picture to ones of 4000 x 4000 up to 8000 x 8000 and 12000 x 6000:
    // 30.0 to 30.5 bytes per pixel. Rounded up for what other window systems and drivers hold.
    static constexpr std::uint64_t runBytesPerPixel = 32;

    // Makes frame the chain's next input, converting it when it is not in the chain's form.
    // Returns why the frame cannot be used, or nothing when it can. A frame of another size or
    // pixel type than the one before is first weighed against the memory the process can have.
    std::optional<std::string> take(const cv::Mat& frame);
    // Why a run on frames like this one would not fit in memory, or nothing when it would.
    static std::optional<std::string> memoryProblemWith(const cv::Mat& frame, const AvailableMemory& memory);

    const cv::Mat& colourFrame() const { return colour; }
    cv::Mat& convertedFrame() { return converted; }
    cv::Mat& edgeFrame() { return edge; }
    cv::Mat& effectFrame() { return effect; }
    std::uint32_t width() const { return static_cast<std::uint32_t>(colour.cols); }
    std::uint32_t height() const { return static_cast<std::uint32_t>(colour.rows); }

private:
    static std::optional<std::string> problemWith(const cv::Mat& frame);
    const cv::Mat& inChainForm(const cv::Mat& frame);

    cv::Size weighedSize;   // the size and type of frame last weighed against the memory
    int weighedType = -1;
    cv::Mat colour;         // the chain's input: the frame itself, or one of the two below
    cv::Mat eightBitFrame;  // a 16-bit frame scaled to 8 bits
    cv::Mat packedFrame;    // a frame turned into 3 channels, or with its rows packed
    cv::Mat converted;
    cv::Mat edge;
    cv::Mat effect;
};
