#pragma once

#include "ProgramInterface.h"

#include <CL/opencl.hpp>

#include <string>

// Runs one kernel over a packed 8-bit image: input buffer in, output buffer out.
// Kernel arguments: 0 input buffer, 1 output buffer, 2 image width, 3 image height.
class ImageFilter : public ProgramInterface {
public:
    ImageFilter(const DeviceInterface& device, const std::string& source,
                const std::string& kernelName, cl_int bytesPerPixelIn, cl_int bytesPerPixelOut,
                bool fromFile);

    // Makes both buffers big enough for the image; they are only ever replaced by larger ones.
    void prepareBuffers(cl_uint imageWidth, cl_uint imageHeight);
    void apply(const unsigned char* input, unsigned char* output, cl_uint imageWidth,
               cl_uint imageHeight);

protected:
    // For filters whose kernel also reads the output buffer.
    ImageFilter(const DeviceInterface& device, const std::string& source,
                const std::string& kernelName, cl_int bytesPerPixelIn, cl_int bytesPerPixelOut,
                bool fromFile, cl_mem_flags outputAccess);

    // Binds the arguments every kernel of this kind takes: 0 input buffer, 1 output buffer,
    // 2 image width, 3 image height.
    void bindImageArguments(cl_uint imageWidth, cl_uint imageHeight);

    cl::Buffer inputBuffer;
    cl::Buffer outputBuffer;
    cl_uint width = 0;
    cl_uint height = 0;
    cl_int bytesPerPixelIn;
    cl_int bytesPerPixelOut;
    cl_mem_flags outputAccess;
};
