#pragma once

#include "ImageFilter.h"

#include <CL/opencl.hpp>

#include <string>

// The edge stage: the kernel runs on 10 x 10 work-groups, one for each 8 x 8 block of output
// pixels plus a one-pixel border, each with a 10 x 10 tile of local memory.
// Kernel arguments: those of ImageFilter, 4 the float parameter, 5 the local tile.
class SobelFilter : public ImageFilter {
public:
    static constexpr cl_uint groupSide = 10;
    static constexpr cl_uint blockSide = 8;
    static constexpr cl_uint localMemoryBytes = groupSide * groupSide;

    SobelFilter(const DeviceInterface& device, const std::string& source,
                const std::string& kernelName, cl_int bytesPerPixelIn, cl_int bytesPerPixelOut,
                bool fromFile);

    void apply(const unsigned char* input, unsigned char* output, cl_uint imageWidth,
               cl_uint imageHeight, cl_float parameter);

    // One work-group per 8 x 8 block that the recorded size needs.
    static cl::NDRange globalRangeFor(cl_uint recordedWidth, cl_uint recordedHeight);
};
