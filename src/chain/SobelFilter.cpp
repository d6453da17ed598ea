/*
 * Runs the edge kernel in fixed-size work-groups, with buffers, uploads and read-back handled as
 * in ImageFilter. Since a group is wider than the block of output it stands for, the launch range
 * counts more work-items than pixels and comes from globalRangeFor.
 */
#include "SobelFilter.h"

#include "CheckCall.h"

SobelFilter::SobelFilter(const DeviceInterface& device, const std::string& source,
                         const std::string& kernelName, cl_int bytesPerPixelIn,
                         cl_int bytesPerPixelOut, bool fromFile)
    : ImageFilter(device, source, kernelName, bytesPerPixelIn, bytesPerPixelOut, fromFile)
{
}

cl::NDRange SobelFilter::globalRangeFor(cl_uint recordedWidth, cl_uint recordedHeight)
{
    // Rounds up to whole blocks: 640 gives 639 / 8 + 1 = 80 blocks and 800 work-items, 641 gives
    // 81 and 810. Both sizes must be at least 1, because the unsigned subtraction would wrap at 0.
    const cl_uint blocksAcross = (recordedWidth - 1) / blockSide + 1;
    const cl_uint blocksDown = (recordedHeight - 1) / blockSide + 1;
    return cl::NDRange(blocksAcross * groupSide, blocksDown * groupSide);
}

void SobelFilter::apply(const unsigned char* input, unsigned char* output, cl_uint imageWidth,
                        cl_uint imageHeight, cl_float parameter)
{
    const cl_uint bytesIn = imageWidth * imageHeight * bytesPerPixelIn;
    const cl_uint bytesOut = imageWidth * imageHeight * bytesPerPixelOut;
    prepareBuffers(imageWidth, imageHeight, input, output);
    bindImageArguments(imageWidth, imageHeight);
    setKernelArg(4, parameter);
    // Not checked here: a kernel that cannot have its tile fails the checked launch below.
    getKernel().setArg(5, cl::Local(localMemoryBytes));
    CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(inputBuffer, 1, 0, bytesIn, input));
    const cl::NDRange localRange(groupSide, groupSide);
    // Taken after prepareBuffers, which may raise the recorded width and height.
    const cl::NDRange globalRange = globalRangeFor(width, height);
    CHECK_CALL(deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , globalRange , localRange ));
    CHECK_CALL(deviceInterface.getQueue().finish());
    CHECK_CALL(deviceInterface.getQueue().enqueueReadBuffer(outputBuffer, 1, 0, bytesOut, output));
}
