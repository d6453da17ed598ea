/*
 * Generates repeatable test images and wraps output buffers with guard bytes. The same size,
 * channel count and seed give the same image on every run, so a failure can be repeated.
 */
#include "TestImages.h"

#include <algorithm>

namespace testImages {

reference::Bytes structured(int width, int height, int channels, std::uint32_t seed)
{
    reference::Bytes image(static_cast<std::size_t>(width) * height * channels);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                state = state * 1664525u + 1013904223u;
                // The top byte is taken because the low bits of such a generator repeat after
                // short periods.
                const int noise = static_cast<int>(state >> 24);
                int value = 0;
                // Cells of 5 x 7 pixels change pattern along diagonals, and the channel shifts it:
                // the top left cell is rough in channel 0, a ramp in 1 and hard steps in 2.
                switch ((x / 5 + y / 7 + c) % 4) {
                case 0: value = noise; break;                       // rough
                case 1: value = (x * 7 + y * 3) & 0xFF; break;      // ramp
                case 2: value = ((x + y) / 3) % 2 ? 255 : 0; break; // hard steps
                default: value = 128 + (noise & 7); break;          // nearly flat
                }
                image[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
    return image;
}

// The image part is filled with the guard value too, not just the bytes behind it.
GuardedOutput::GuardedOutput(std::size_t size) : size(size), bytes(size + guardBytes, guardValue)
{
}

reference::Bytes GuardedOutput::image() const
{
    return reference::Bytes(bytes.begin(), bytes.begin() + size);
}

bool GuardedOutput::guardIntact() const
{
    return std::all_of(bytes.begin() + size, bytes.end(),
                       [](std::uint8_t b) { return b == guardValue; });
}

} // namespace testImages
