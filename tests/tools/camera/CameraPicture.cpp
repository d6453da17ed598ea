/*
 * Gives a pixel position its fixed colour, packs those colours into a YUYV buffer and later
 * redraws the frame number's squares in that buffer. writeYuyvPicture has to fill a buffer before
 * stampYuyv touches it, because stamping writes only luma inside the squares and relies on the
 * dark band already being there. The caller keeps track of which bits a buffer holds.
 */
#include "CameraPicture.h"

#include "FrameStamp.h"

#include <algorithm>

namespace testCameraDevice {

Sample pictureSample(int x, int y, int width, int height)
{
    if (y < frameStamp::bandHeight(width, height))
        return stampDark;
    // At 640x480 the disc is centred on (416, 264) with a radius of 86.
    const long dx = x - width * 65L / 100, dy = y - height * 55L / 100;
    const long radius = std::min(width, height) * 18L / 100;
    if (dx * dx + dy * dy <= radius * radius)
        return {210, 60, 150};
    if (x >= width / 10 && x < width * 35 / 100 && y >= height * 35 / 100 && y < height * 80 / 100)
        return {30, 120, 136};
    return {static_cast<std::uint8_t>(40 + 150L * (x + y) / (width + height)),
            static_cast<std::uint8_t>(90 + 80L * x / width),
            static_cast<std::uint8_t>(170 - 80L * y / height)};
}

std::size_t yuyvBytes(int width, int height)
{
    return static_cast<std::size_t>(width) * 2 * height;
}

void writeYuyvPicture(std::uint8_t* buffer, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x + 1 < width; x += 2) {
            const Sample left = pictureSample(x, y, width, height);
            const Sample right = pictureSample(x + 1, y, width, height);
            std::uint8_t* pair = buffer + (static_cast<std::size_t>(y) * width + x) * 2;
            pair[0] = left.luma;
            // Two neighbouring pixels share one chroma pair, averaged with halves rounded up: 128
            // and 131 give 130.
            pair[1] = static_cast<std::uint8_t>((left.blue + right.blue + 1) / 2);
            pair[2] = right.luma;
            pair[3] = static_cast<std::uint8_t>((left.red + right.red + 1) / 2);
        }
}

void stampYuyv(std::uint8_t* buffer, int width, int height, std::uint32_t bitsBefore, std::uint32_t bits)
{
    for (int cell = 0; cell < frameStamp::cells; ++cell) {
        // With bits 0101 before and 0110 now, cells 0 and 1 differ: cell 0 is darkened, cell 1 is
        // drawn and the rest are skipped.
        if (((bits ^ bitsBefore) >> cell & 1) == 0)
            continue;
        const frameStamp::Square square = frameStamp::squareOf(cell, width, height);
        const bool set = bits >> cell & 1;
        for (int y = 0; y < square.side; ++y) {
            std::uint8_t* row = buffer + (static_cast<std::size_t>(y + square.top) * width + square.left) * 2;
            // The chroma bytes can stay as they are, since both stamp colours and the band have
            // 128 there.
            for (int x = 0; x < square.side; ++x)
                row[x * 2] = set && frameStamp::squareBrightAt(x, y, square.side) ? stampBright.luma
                                                                                  : stampDark.luma;
        }
    }
}

} // namespace testCameraDevice
