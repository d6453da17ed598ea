#pragma once

#include <CL/opencl.hpp>

// What the chain's three stages are made of: the kernel files, found relative to the working
// directory, the kernels taken from them, and the bytes per pixel of the images they pass on.
namespace chainSettings {

// Holds the kernels greyKernel and sobelKernel.
inline constexpr const char* greyKernelFile = "src/greyImageFilters.cl";
// Holds the kernel effectKernel.
inline constexpr const char* effectKernelFile = "src/effectFilter.cl";

inline constexpr const char* greyKernel = "grey";
inline constexpr const char* sobelKernel = "sobel";
inline constexpr const char* effectKernel = "effectFilter";

// The frame and the effect image: blue, green, red.
inline constexpr cl_int colourPixelBytes = 3;
// The grey and the edge image.
inline constexpr cl_int greyPixelBytes = 1;

} // namespace chainSettings
