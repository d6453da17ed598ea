#pragma once

#include <cstdint>
#include <vector>

// Plain C++ statements of what the kernels compute, one output byte at a time.
namespace reference {

using Bytes = std::vector<std::uint8_t>;

// colour: width x height pixels of blue, green, red.
Bytes grey(const Bytes& colour, int width, int height);
Bytes sobel(const Bytes& grey, int width, int height, float parameter);
Bytes effect(const Bytes& colour, const Bytes& edge, int width, int height, float parameter);

// round(parameter x sqrt(gx^2 + gy^2)), ties upwards, saturated at 255.
std::uint8_t edgeStrength(int gradientX, int gradientY, float parameter);

} // namespace reference
