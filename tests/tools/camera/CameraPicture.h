#pragma once

#include <cstddef>
#include <cstdint>

// The test camera's picture: fixed gradients and shapes below the frame stamp's band
// (FrameStamp.h), and the picture as YUYV.
namespace testCameraDevice {

struct Sample {
    std::uint8_t luma, blue, red; // Y, Cb, Cr
};

constexpr Sample stampDark{16, 128, 128};
constexpr Sample stampBright{235, 128, 128};

// The fixed picture below the stamp: a diagonal gradient, a bright disc and a dark block.
Sample pictureSample(int x, int y, int width, int height);

std::size_t yuyvBytes(int width, int height);
void writeYuyvPicture(std::uint8_t* buffer, int width, int height);
// Only the squares whose bit differs from the buffer's last stamp (bits before) are drawn anew;
// the band around them stays dark.
void stampYuyv(std::uint8_t* buffer, int width, int height, std::uint32_t bitsBefore, std::uint32_t bits);

} // namespace testCameraDevice
