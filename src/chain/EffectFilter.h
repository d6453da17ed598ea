#pragma once

#include "ImageFilter.h"

#include <CL/opencl.hpp>

#include <string>

// The effect stage, in place: the colour frame is uploaded into the output buffer, the kernel
// combines it there with the edge image, and the same buffer is read back.
// Kernel arguments: 0 output buffer, 1 edge buffer, 2 image width, 3 image height, 4 parameter.
class EffectFilter : public ImageFilter {
public:
    EffectFilter(const DeviceInterface& device, const std::string& source,
                 const std::string& kernelName, cl_int bytesPerPixelIn, cl_int bytesPerPixelEdge,
                 cl_int bytesPerPixelOut, bool fromFile);

    // As ImageFilter's, with the edge buffer over edgeInput.
    void prepareBuffers(cl_uint imageWidth, cl_uint imageHeight, const unsigned char* input,
                        const unsigned char* edgeInput, unsigned char* output);
    void apply(const unsigned char* input, const unsigned char* edgeInput, unsigned char* output,
               cl_uint imageWidth, cl_uint imageHeight, cl_float parameter);

protected:
    cl::Buffer edgeBuffer;
    cl_int bytesPerPixelEdge;
    cl_uint edgePixels = 0;
    const unsigned char* edgeMemory = nullptr;
};
