#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testCameraDevice {

// The stamped MJPEG frames of one size: the picture is encoded once, with a restart marker after
// every row of 16 x 16 blocks; a frame is the band encoded for its number, spliced in front of the
// picture's blocks below the band.
class MjpegFrames {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Where the parts of an encoded picture are: the end of the headers, the restart markers in
    // its entropy-coded data and its end-of-image marker.
    struct Layout {
        std::size_t dataStart = 0;
        std::vector<std::size_t> restartMarkers;
        std::size_t end = 0;
    };

    enum class Breakage { none, oversized, table };

    MjpegFrames(int width, int height);

    int frameWidth() const { return width; }
    int frameHeight() const { return height; }
    // The frame into buffer (of capacity bytes); its size.
    std::size_t write(std::uint8_t* buffer, std::size_t capacity, std::uint32_t frameNumber, Breakage breakage);

private:
    void drawBand(std::uint32_t bits);
    Bytes splice(const Bytes& stamp) const;

    int width, height, band;
    Bytes picture;
    Layout pictureLayout;
    Bytes bandSamples;
};

} // namespace testCameraDevice
