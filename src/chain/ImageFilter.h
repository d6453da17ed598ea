#pragma once

#include "ProgramInterface.h"

#include <CL/opencl.hpp>

#include <string>

// Runs one kernel over a packed 8-bit image: input buffer in, output buffer out.
// Kernel arguments: 0 input buffer, 1 output buffer, 2 image width, 3 image height.
//
// Where the device shares the host's memory (CPU devices, integrated GPUs), the buffers are made
// over the images themselves, so that the blocking transfers between a buffer and its own memory
// copy nothing; they are made again whenever an image's memory moves. Elsewhere the buffers are
// the device's own, and the transfers copy.
class ImageFilter : public ProgramInterface {
public:
    ImageFilter(const DeviceInterface& device, const std::string& source,
                const std::string& kernelName, cl_int bytesPerPixelIn, cl_int bytesPerPixelOut,
                bool fromFile);

    // Makes the buffers big enough for the image (over input and output where the device shares
    // the host's memory); device-owned buffers are only ever replaced by larger ones.
    void prepareBuffers(cl_uint imageWidth, cl_uint imageHeight, const unsigned char* input,
                        unsigned char* output);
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

    // Whether a buffer made for heldPixels over heldMemory serves an image of pixels at memory:
    // over host memory it must lie over that very memory and hold the image; a device-owned
    // buffer serves while the pixel count does not grow past the recorded size.
    bool serves(cl_uint heldPixels, const unsigned char* heldMemory, cl_uint pixels,
                const unsigned char* memory) const;
    // A buffer of bytes with the given access, over memory where the device shares the host's
    // memory; its status goes into errorCode.
    cl::Buffer newBuffer(cl_mem_flags access, cl_uint bytes, const unsigned char* memory);

    cl::Buffer inputBuffer;
    cl::Buffer outputBuffer;
    cl_uint width = 0;
    cl_uint height = 0;
    cl_int bytesPerPixelIn;
    cl_int bytesPerPixelOut;
    cl_mem_flags outputAccess;
    // Whether the device shares the host's memory; a measurement copy may turn it off to see the
    // copies.
    bool buffersOverHostMemory;
    // The pixels the buffers hold, and the memory they lie over (none for device-owned buffers).
    cl_uint bufferPixels = 0;
    const unsigned char* inputMemory = nullptr;
    const unsigned char* outputMemory = nullptr;
};
