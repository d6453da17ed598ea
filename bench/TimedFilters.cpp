/*
 * Runs each filter's OpenCL sequence one step at a time and reads a clock around the steps, so
 * that a frame's time splits into upload, kernel and download. The three applyTimed methods share
 * one course: prepare the buffers, bind the arguments, write the input, launch and wait, read the
 * result back. Each step ends in a blocking call or a finish, so its work is not carried over into
 * the next figure.
 */
#include "TimedFilters.h"

#include "CheckCall.h"
#include "Timing.h"

namespace {

double timedLaunch(cl::CommandQueue& queue, cl::Kernel& kernel, const cl::NDRange& globalRange,
                   const cl::NDRange& localRange)
{
    // Enqueueing only hands the launch over; without finish inside the clock the kernel's run time
    // would show up in the download instead.
    return millisecondsOf([&] {
        CHECK_CALL(queue.enqueueNDRangeKernel(kernel, cl::NullRange, globalRange, localRange));
        CHECK_CALL(queue.finish());
    });
}

double timedDownload(cl::CommandQueue& queue, cl::Buffer& buffer, cl_uint bytes, unsigned char* output)
{
    // The 1 makes the read blocking, so output holds the whole result when the clock stops.
    return millisecondsOf([&] { CHECK_CALL(queue.enqueueReadBuffer(buffer, 1, 0, bytes, output)); });
}

} // namespace

StageTimes TimedImageFilter::applyTimed(const unsigned char* input, unsigned char* output,
                                        cl_uint imageWidth, cl_uint imageHeight)
{
    const cl_uint bytesIn = imageWidth * imageHeight * bytesPerPixelIn;
    const cl_uint bytesOut = imageWidth * imageHeight * bytesPerPixelOut;
    StageTimes times;
    // Left outside every clock, so buffer preparation appears in none of the three figures.
    prepareBuffers(imageWidth, imageHeight, input, output);
    // Kernel time is gathered in two parts, because the upload comes between the binding and the
    // launch.
    times.kernel += millisecondsOf([&] { bindImageArguments(imageWidth, imageHeight); });
    times.upload = millisecondsOf([&] {
        CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(inputBuffer, 1, 0, bytesIn, input));
    });
    times.kernel += timedLaunch(deviceInterface.getQueue(), kernel, cl::NDRange(width, height), cl::NullRange);
    times.download = timedDownload(deviceInterface.getQueue(), outputBuffer, bytesOut, output);
    return times;
}

StageTimes TimedSobelFilter::applyTimed(const unsigned char* input, unsigned char* output,
                                        cl_uint imageWidth, cl_uint imageHeight,
                                        cl_float parameter)
{
    const cl_uint bytesIn = imageWidth * imageHeight * bytesPerPixelIn;
    const cl_uint bytesOut = imageWidth * imageHeight * bytesPerPixelOut;
    StageTimes times;
    prepareBuffers(imageWidth, imageHeight, input, output);
    times.kernel += millisecondsOf([&] {
        bindImageArguments(imageWidth, imageHeight);
        setKernelArg(4, parameter);
        // Argument 5 has a size but no data: OpenCL gives each work-group its own local memory of
        // that many bytes.
        getKernel().setArg(5, cl::Local(localMemoryBytes));
    });
    times.upload = millisecondsOf([&] {
        CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(inputBuffer, 1, 0, bytesIn, input));
    });
    const cl::NDRange localRange(groupSide, groupSide);
    // Worked out before the clock starts. OpenCL takes the global range in whole work-items and
    // splits it into groups of groupSide by groupSide.
    const cl::NDRange globalRange = globalRangeFor(width, height);
    times.kernel += timedLaunch(deviceInterface.getQueue(), kernel, globalRange, localRange);
    times.download = timedDownload(deviceInterface.getQueue(), outputBuffer, bytesOut, output);
    return times;
}

StageTimes TimedEffectFilter::applyTimed(const unsigned char* input,
                                         const unsigned char* edgeInput, unsigned char* output,
                                         cl_uint imageWidth, cl_uint imageHeight,
                                         cl_float parameter)
{
    const cl_uint bytesIn = imageWidth * imageHeight * bytesPerPixelIn;
    const cl_uint bytesEdge = imageWidth * imageHeight * bytesPerPixelEdge;
    const cl_uint bytesOut = imageWidth * imageHeight * bytesPerPixelOut;
    StageTimes times;
    prepareBuffers(imageWidth, imageHeight, input, edgeInput, output);
    times.kernel += millisecondsOf([&] {
        // Argument 0 is the output buffer, which also carries the colour frame in, so the kernel
        // works in place.
        setKernelArg(0, outputBuffer);
        setKernelArg(1, edgeBuffer);
        setKernelArg(2, imageWidth);
        setKernelArg(3, imageHeight);
        setKernelArg(4, parameter);
    });
    times.upload = millisecondsOf([&] {
        // The smaller size keeps the write within bytesOut: at 640 x 480 with 3 bytes in and 3 out
        // it is 921600 bytes, with 1 byte out it would be 307200.
        CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(outputBuffer, 1, 0, (bytesIn < bytesOut) ? bytesIn : bytesOut, input));
        CHECK_CALL(deviceInterface.getQueue().enqueueWriteBuffer(edgeBuffer, 1, 0, bytesEdge, edgeInput));
    });
    times.kernel += timedLaunch(deviceInterface.getQueue(), kernel, cl::NDRange(width, height), cl::NullRange);
    times.download = timedDownload(deviceInterface.getQueue(), outputBuffer, bytesOut, output);
    return times;
}
