/*
 * Copies an image to the device, runs the kernel over it and copies the result back before
 * returning. apply readies the buffers first and binds them next, since the binding takes
 * whichever buffers exist at that moment. Buffers and their recorded size outlive the call, so
 * frames of one size allocate once.
 */
#include "ImageFilter.h"

#include "CheckCall.h"

ImageFilter::ImageFilter(const DeviceInterface& device, const std::string& source,
                         const std::string& kernelName, cl_int bytesPerPixelIn,
                         cl_int bytesPerPixelOut, bool fromFile)
    : ImageFilter(device, source, kernelName, bytesPerPixelIn, bytesPerPixelOut, fromFile,
                  CL_MEM_WRITE_ONLY)
{
}

ImageFilter::ImageFilter(const DeviceInterface& device, const std::string& source,
                         const std::string& kernelName, cl_int bytesPerPixelIn,
                         cl_int bytesPerPixelOut, bool fromFile, cl_mem_flags outputAccess)
    : ProgramInterface(device, source, kernelName, fromFile),
      bytesPerPixelIn(bytesPerPixelIn),
      bytesPerPixelOut(bytesPerPixelOut),
      outputAccess(outputAccess)
{
}

void ImageFilter::prepareBuffers(cl_uint imageWidth, cl_uint imageHeight)
{
    const cl_uint pixels = imageWidth * imageHeight;
    // Both sides start at 0, so the first image with pixels allocates; a second 640 x 480 frame
    // finds 307200 >= 307200 and keeps the buffers.
    if (width * height >= pixels)
        return;
    inputBuffer = cl::Buffer(deviceInterface.getContext(), CL_MEM_READ_ONLY,
                             pixels * bytesPerPixelIn, nullptr, &errorCode);
    CHECK_CALL(errorCode);
    outputBuffer = cl::Buffer(deviceInterface.getContext(), outputAccess,
                              pixels * bytesPerPixelOut, nullptr, &errorCode);
    CHECK_CALL(errorCode);
    width = imageWidth;
    height = imageHeight;
}

// Repeated for each image: a kernel argument keeps the buffer it was set to, even after
// prepareBuffers has replaced that one.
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
    // Counted from this image, not from the buffers, which may be larger: 640 x 480 at 3 bytes in
    // and 1 out moves 921600 and 307200 bytes.
    const cl_uint bytesIn = imageWidth * imageHeight * bytesPerPixelIn;
    const cl_uint bytesOut = imageWidth * imageHeight * bytesPerPixelOut;
    prepareBuffers(imageWidth, imageHeight);
    bindImageArguments(imageWidth, imageHeight);
    CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(inputBuffer, 1, 0, bytesIn, input));
    CHECK_CALL(deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , cl::NDRange(width, height) , cl::NullRange ));
    CHECK_CALL(deviceInterface.getQueue().finish());
    CHECK_CALL(deviceInterface.getQueue().enqueueReadBuffer(outputBuffer, 1, 0, bytesOut, output));
}
