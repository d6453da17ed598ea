/*
 * Combines a colour frame with its edge image on the device and reads the result back into host
 * memory. Each apply first makes the buffers fit, then binds them, uploads both images, launches
 * the kernel, waits, and reads the output buffer. The edge buffer is managed here, the others by
 * ImageFilter.
 */
#include "EffectFilter.h"

#include "CheckCall.h"

// The kernel reads the colour frame from the output buffer, so that buffer is read-write.
EffectFilter::EffectFilter(const DeviceInterface& device, const std::string& source,
                           const std::string& kernelName, cl_int bytesPerPixelIn,
                           cl_int bytesPerPixelEdge, cl_int bytesPerPixelOut, bool fromFile)
    : ImageFilter(device, source, kernelName, bytesPerPixelIn, bytesPerPixelOut, fromFile,
                  CL_MEM_READ_WRITE),
      bytesPerPixelEdge(bytesPerPixelEdge)
{
}

void EffectFilter::prepareBuffers(cl_uint imageWidth, cl_uint imageHeight,
                                  const unsigned char* input, const unsigned char* edgeInput,
                                  unsigned char* output)
{
    const cl_uint pixels = imageWidth * imageHeight;
    // Tested before the base call because, for device-owned buffers, serves compares with the
    // recorded width and height, which the base call raises. Were the base first, growing from 320
    // x 240 to 640 x 480 would find 307200 pixels already recorded and keep an edge buffer of
    // 76800.
    if (!serves(edgePixels, edgeMemory, pixels, edgeInput)) {
        edgeBuffer = newBuffer(CL_MEM_READ_ONLY, pixels * bytesPerPixelEdge, edgeInput);
        CHECK_CALL(errorCode);
        edgePixels = pixels;
        edgeMemory = buffersOverHostMemory ? edgeInput : nullptr;
    }
    ImageFilter::prepareBuffers(imageWidth, imageHeight, input, output);
}

void EffectFilter::apply(const unsigned char* input, const unsigned char* edgeInput,
                         unsigned char* output, cl_uint imageWidth, cl_uint imageHeight,
                         cl_float parameter)
{
    const cl_uint bytesIn = imageWidth * imageHeight * bytesPerPixelIn;
    const cl_uint bytesEdge = imageWidth * imageHeight * bytesPerPixelEdge;
    const cl_uint bytesOut = imageWidth * imageHeight * bytesPerPixelOut;
    prepareBuffers(imageWidth, imageHeight, input, edgeInput, output);
    setKernelArg(0, outputBuffer);
    setKernelArg(1, edgeBuffer);
    setKernelArg(2, imageWidth);
    setKernelArg(3, imageHeight);
    setKernelArg(4, parameter);
    // The smaller byte count keeps the upload inside both the source image and the output buffer.
    CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(outputBuffer, 1, 0, (bytesIn<bytesOut)?bytesIn:bytesOut, input));
    CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(edgeBuffer, 1, 0, bytesEdge, edgeInput));
    CHECK_CALL(deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , cl::NDRange(width,height) , cl::NullRange ));
    CHECK_CALL(deviceInterface.getQueue().finish());
    CHECK_CALL(deviceInterface.getQueue().enqueueReadBuffer(outputBuffer, 1, 0, bytesOut, output));
}
