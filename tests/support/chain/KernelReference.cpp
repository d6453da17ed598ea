/*
 * Computes in plain loops what the grey, Sobel and effect kernels should give, as the expected
 * values for byte-for-byte comparisons. Sobel takes the grey image, and effect darkens the colour
 * image by the edge image. Rounding is done in integers or by comparing squares, so that results
 * on a tie do not hang on a square root or a division in float.
 */
#include "KernelReference.h"

#include <algorithm>
#include <cmath>

namespace reference {

Bytes grey(const Bytes& colour, int width, int height)
{
    Bytes result(static_cast<std::size_t>(width) * height);
    for (std::size_t pixel = 0; pixel < result.size(); ++pixel) {
        const int blue = colour[3 * pixel];
        const int green = colour[3 * pixel + 1];
        const int red = colour[3 * pixel + 2];
        // 0.299 R + 0.587 G + 0.114 B rounded to nearest, ties upwards, in exact integers.
        result[pixel] = static_cast<std::uint8_t>((299 * red + 587 * green + 114 * blue + 500) / 1000);
    }
    return result;
}

// Counts up to the rounded result instead of taking a root. With gradients 3 and 4 and parameter 1
// the bound is 4 x 25 = 100: 9 x 9 = 81 still fits and lifts the value to 5, 11 x 11 = 121 does
// not, so the result is 5. For gradients of byte images, at most 1020 each way, 4 m^2 stays below
// 2^24 and converts to float exactly.
std::uint8_t edgeStrength(int gradientX, int gradientY, float parameter)
{
    // v is the result when v - 1/2 <= parameter x magnitude, i.e. (2v - 1)^2 <= 4 p^2 m^2,
    // with the right-hand side computed in float as the kernel does.
    const int squaredMagnitude = gradientX * gradientX + gradientY * gradientY;
    const float bound = (parameter * parameter) * static_cast<float>(4 * squaredMagnitude);
    int value = 0;
    while (value < 255 && static_cast<float>((2 * value + 1) * (2 * value + 1)) <= bound)
        ++value;
    return static_cast<std::uint8_t>(value);
}

Bytes sobel(const Bytes& grey, int width, int height, float parameter)
{
    const auto at = [&](int x, int y) -> int {
        // Neighbours outside the image repeat the nearest border pixel.
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return grey[static_cast<std::size_t>(y) * width + x];
    };
    Bytes result(grey.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int gradientX = at(x + 1, y - 1) + 2 * at(x + 1, y) + at(x + 1, y + 1) -
                                  at(x - 1, y - 1) - 2 * at(x - 1, y) - at(x - 1, y + 1);
            const int gradientY = at(x - 1, y + 1) + 2 * at(x, y + 1) + at(x + 1, y + 1) -
                                  at(x - 1, y - 1) - 2 * at(x, y - 1) - at(x + 1, y - 1);
            result[static_cast<std::size_t>(y) * width + x] =
                edgeStrength(gradientX, gradientY, parameter);
        }
    }
    return result;
}

Bytes effect(const Bytes& colour, const Bytes& edge, int width, int height, float parameter)
{
    // The parameter is limited to 0..100 and then loses its fraction: 49.9 counts as 49 percent.
    const int percent = static_cast<int>(std::fmax(0.0f, std::fmin(parameter, 100.0f)));
    Bytes result(colour.begin(), colour.begin() + 3 * static_cast<std::size_t>(width) * height);
    for (std::size_t pixel = 0; pixel < edge.size(); ++pixel) {
        // The share of its colour a pixel keeps, in units of 1 / (255 x 100).
        const int keep = 255 * 100 - percent * edge[pixel];
        for (std::size_t channel = 0; channel < 3; ++channel) {
            std::uint8_t& value = result[3 * pixel + channel];
            // Divides by 25500 and rounds to nearest, ties upwards. At 50 percent and edge 255,
            // keep is 12750: a value of 201 would become 100.5 and gives (5125500 + 25500) / 51000
            // = 101.
            value = static_cast<std::uint8_t>((2 * value * keep + 25500) / 51000);
        }
    }
    return result;
}

} // namespace reference
