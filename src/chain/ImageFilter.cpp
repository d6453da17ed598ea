/*
 * Runs a kernel over an image held in host memory, reusing its OpenCL buffers between calls where
 * it can. Each apply asks prepareBuffers for fitting buffers, binds them, uploads, launches, waits
 * and reads back; serves decides on reuse and newBuffer makes replacements. Both choose between
 * host-backed and device-owned buffers by the same test, so their conditions must stay alike.
 */
#include "ImageFilter.h"

#include "CheckCall.h"

namespace {

// A device that cannot tell is given buffers of its own, which every device takes.
bool sharesHostMemory(DeviceInterface& device)
{
    cl_bool unified = CL_FALSE;
    return device.getDevice(0).getInfo(CL_DEVICE_HOST_UNIFIED_MEMORY, &unified) == CL_SUCCESS &&
           unified == CL_TRUE;
}

} // namespace

ImageFilter::ImageFilter(const DeviceInterface& device, const std::string& source,
                         const std::string& kernelName, cl_int bytesPerPixelIn,
                         cl_int bytesPerPixelOut, bool fromFile)
    : ImageFilter(device, source, kernelName, bytesPerPixelIn, bytesPerPixelOut, fromFile,
                  CL_MEM_WRITE_ONLY)
{
}

// The base constructor has already filled deviceInterface when sharesHostMemory asks its first
// device, the one the queue runs on.
ImageFilter::ImageFilter(const DeviceInterface& device, const std::string& source,
                         const std::string& kernelName, cl_int bytesPerPixelIn,
                         cl_int bytesPerPixelOut, bool fromFile, cl_mem_flags outputAccess)
    : ProgramInterface(device, source, kernelName, fromFile),
      bytesPerPixelIn(bytesPerPixelIn),
      bytesPerPixelOut(bytesPerPixelOut),
      outputAccess(outputAccess),
      buffersOverHostMemory(sharesHostMemory(deviceInterface))
{
}

void ImageFilter::prepareBuffers(cl_uint imageWidth, cl_uint imageHeight,
                                 const unsigned char* input, unsigned char* output)
{
    const cl_uint pixels = imageWidth * imageHeight;
    // One unfit buffer replaces both, so that bufferPixels can speak for the pair.
    if (serves(bufferPixels, inputMemory, pixels, input) &&
        serves(bufferPixels, outputMemory, pixels, output))
        return;
    // Device-owned buffers grow to the new pixel count. Buffers over the images hold exactly the
    // images' bytes: memory past an image is not the filter's to lie over.
    inputBuffer = newBuffer(CL_MEM_READ_ONLY, pixels * bytesPerPixelIn, input);
    CHECK_CALL(errorCode);
    outputBuffer = newBuffer(outputAccess, pixels * bytesPerPixelOut, output);
    CHECK_CALL(errorCode);
    bufferPixels = pixels;
    inputMemory = buffersOverHostMemory ? input : nullptr;
    outputMemory = buffersOverHostMemory ? output : nullptr;
    // The recorded size only grows in pixel count, as serves measures device-owned buffers by it:
    // after 640 x 480 (307200 pixels), a 320 x 240 image (76800) leaves it unchanged and finds the
    // buffers big enough.
    if (width * height < pixels) {
        width = imageWidth;
        height = imageHeight;
    }
}

bool ImageFilter::serves(cl_uint heldPixels, const unsigned char* heldMemory, cl_uint pixels,
                         const unsigned char* memory) const
{
    if (!buffersOverHostMemory || !memory)
        return pixels <= width * height;
    // An equal address alone is not enough, since the image there may have grown; a smaller image
    // at the same address keeps the buffer.
    return pixels <= heldPixels && memory == heldMemory;
}

cl::Buffer ImageFilter::newBuffer(cl_mem_flags access, cl_uint bytes, const unsigned char* memory)
{
    if (!buffersOverHostMemory || !memory)
        return cl::Buffer(deviceInterface.getContext(), access, bytes, nullptr, &errorCode);
    // A read-only buffer is only read through, by the device as by the host.
    return cl::Buffer(deviceInterface.getContext(), access | CL_MEM_USE_HOST_PTR, bytes,
                      const_cast<unsigned char*>(memory), &errorCode);
}

void ImageFilter::bindImageArguments(cl_uint imageWidth, cl_uint imageHeight)
{
    setKernelArg(0, inputBuffer);
    setKernelArg(1, outputBuffer);
    setKernelArg(2, imageWidth);
    setKernelArg(3, imageHeight);
}

void ImageFilter::apply(const unsigned char* input, unsigned char* output, cl_uint imageWidth,
                        cl_uint imageHeight)
{
    const cl_uint bytesIn = imageWidth * imageHeight * bytesPerPixelIn;
    const cl_uint bytesOut = imageWidth * imageHeight * bytesPerPixelOut;
    prepareBuffers(imageWidth, imageHeight, input, output);
    // Bound after prepareBuffers on each call, as the kernel would otherwise keep buffers that
    // have just been replaced.
    bindImageArguments(imageWidth, imageHeight);
    CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(inputBuffer, 1, 0, bytesIn, input));
    CHECK_CALL(deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , cl::NDRange(width, height) , cl::NullRange ));
    CHECK_CALL(deviceInterface.getQueue().finish());
    // Needed for host-backed buffers too: the device may work on a cached copy, and this blocking
    // read makes the results visible in output.
    CHECK_CALL(deviceInterface.getQueue().enqueueReadBuffer(outputBuffer, 1, 0, bytesOut, output));
}
