// Every checked OpenCL call of the program, made to fail in the real program: the report names the
// site's file, line and call text and the status, standard error holds nothing after it, and the
// process ends with status 1. The frame loop sites are reached under a virtual display.
#include "CheckSites.h"
#include "ChildProcess.h"
#include "FaultInjection.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// What standard error holds before the report, by the phase in which the check fails.
const std::string beforeDeviceLine = "Found: ";
const std::string atStartUp = "Found: CPU device.\n";
const std::string inFrameLoop = "Found: CPU device.\nNo camera detected\n";

using checkSites::Site;

const std::string finish = "deviceInterface.getQueue().finish()";
const std::string readOutput =
    "deviceInterface.getQueue().enqueueReadBuffer(outputBuffer, 1, 0, bytesOut, output)";
const std::string writeInput =
    "deviceInterface.getQueue().enqueueWriteBuffer(inputBuffer, 1, 0, bytesIn, input)";

const Site platformQuery{"src/chain/DeviceInterface.cpp", "DeviceInterface::getDevicesOfType(",
                         "cl::Platform::get(&platforms)"};
const Site deviceQuery{"src/chain/DeviceInterface.cpp", "DeviceInterface::getDevicesOfType(",
                       "pit->getDevices(devType, &deviceVector)"};
const Site queueCreation{"src/chain/DeviceInterface.cpp", "DeviceInterface::createContext(", "errorCode"};
const Site programBuild{"src/chain/ProgramInterface.cpp", "ProgramInterface::buildProgram(", "errorCode"};
const Site kernelCreation{"src/chain/ProgramInterface.cpp", "ProgramInterface::createKernel(",
                          "errorCode"};
const Site argument{"src/chain/ProgramInterface.h", "void setKernelArg(", "kernel.setArg(num, argument)"};
const Site inputBuffer{"src/chain/ImageFilter.cpp", "ImageFilter::prepareBuffers(", "errorCode", 1};
const Site outputBuffer{"src/chain/ImageFilter.cpp", "ImageFilter::prepareBuffers(", "errorCode", 2};
const Site edgeBuffer{"src/chain/EffectFilter.cpp", "EffectFilter::prepareBuffers(", "errorCode"};
const std::string greyRun = "ImageFilter::apply(";
const std::string sobelRun = "SobelFilter::apply(";
const std::string effectRun = "EffectFilter::apply(";

struct CheckSiteCase {
    const char* name;
    faultInjection::Fault fault;
    Site site;
    long reportedStatus; // differs from the injected one where a later call fails instead
    std::string precedingOutput;
};

void PrintTo(const CheckSiteCase& failure, std::ostream* out)
{
    *out << failure.name;
}

// The calls of one pass, in order: grey, Sobel, effect. Each filter creates its buffers on the
// first pass (grey input and output, Sobel input and output, effect edge, input and output), and
// binds its arguments through the checked setter (grey 4; Sobel 5, then its unchecked local tile;
// effect 5).
const CheckSiteCase cases[] = {
    {"PlatformCount", {"clGetPlatformIDs", "1", -1001}, platformQuery, -1001, beforeDeviceLine},
    {"PlatformList", {"clGetPlatformIDs", "2", 3}, platformQuery, 3, beforeDeviceLine},
    // PoCL has no GPU: the first device query answers CL_DEVICE_NOT_FOUND, the second counts its
    // CPU devices, the third lists them.
    {"DeviceCount", {"clGetDeviceIDs", "1", -6}, deviceQuery, -6, beforeDeviceLine},
    {"DeviceList", {"clGetDeviceIDs", "3", 1}, deviceQuery, 1, beforeDeviceLine},
    // The context's own status is not examined: the queue creation on no context reports.
    {"Context", {"clCreateContext", "1", -6}, queueCreation, -34, atStartUp},
    {"CommandQueue", {"clCreateCommandQueue", "1", -6}, queueCreation, -6, atStartUp},
    {"ProgramCreation", {"clCreateProgramWithSource", "1", -6}, programBuild, -6, atStartUp},
    {"BuildOtherThanCompileError", {"clBuildProgram", "2", -43}, programBuild, -43, atStartUp},
    {"KernelCreation", {"clCreateKernel", "3", 8}, kernelCreation, 8, atStartUp},
    {"GreyInputBuffer", {"clCreateBuffer", "1", -61}, inputBuffer, -61, inFrameLoop},
    {"GreyOutputBuffer", {"clCreateBuffer", "2", -4}, outputBuffer, -4, inFrameLoop},
    {"SobelInputBuffer", {"clCreateBuffer", "3", 4}, inputBuffer, 4, inFrameLoop},
    {"EffectEdgeBuffer", {"clCreateBuffer", "5", -4}, edgeBuffer, -4, inFrameLoop},
    {"EffectOutputBuffer", {"clCreateBuffer", "7", -5}, outputBuffer, -5, inFrameLoop},
    {"GreyArgument", {"clSetKernelArg", "1", -38}, argument, -38, inFrameLoop},
    {"EffectArgument", {"clSetKernelArg", "13", 5}, argument, 5, inFrameLoop},
    {"GreyUpload",
     {"clEnqueueWriteBuffer", "1", -5},
     {"src/chain/ImageFilter.cpp", greyRun, writeInput},
     -5,
     inFrameLoop},
    {"GreyLaunch",
     {"clEnqueueNDRangeKernel", "1", -54},
     {"src/chain/ImageFilter.cpp", greyRun,
      "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , cl::NDRange(width, "
      "height) , cl::NullRange )"},
     -54,
     inFrameLoop},
    {"GreyFinish",
     {"clFinish", "1", -36},
     {"src/chain/ImageFilter.cpp", greyRun, finish},
     -36,
     inFrameLoop},
    {"GreyDownload",
     {"clEnqueueReadBuffer", "1", -5},
     {"src/chain/ImageFilter.cpp", greyRun, readOutput},
     -5,
     inFrameLoop},
    {"SobelUpload",
     {"clEnqueueWriteBuffer", "2", -30},
     {"src/chain/SobelFilter.cpp", sobelRun, writeInput},
     -30,
     inFrameLoop},
    {"SobelLaunch",
     {"clEnqueueNDRangeKernel", "2", -54},
     {"src/chain/SobelFilter.cpp", sobelRun,
      "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , globalRange , "
      "localRange )"},
     -54,
     inFrameLoop},
    {"SobelFinish",
     {"clFinish", "2", 1},
     {"src/chain/SobelFilter.cpp", sobelRun, finish},
     1,
     inFrameLoop},
    {"SobelDownload",
     {"clEnqueueReadBuffer", "2", -14},
     {"src/chain/SobelFilter.cpp", sobelRun, readOutput},
     -14,
     inFrameLoop},
    {"EffectFrameUpload",
     {"clEnqueueWriteBuffer", "3", -5},
     {"src/chain/EffectFilter.cpp", effectRun,
      "deviceInterface.getQueue().enqueueWriteBuffer(outputBuffer, 1, 0, "
      "(bytesIn<bytesOut)?bytesIn:bytesOut, input)"},
     -5,
     inFrameLoop},
    {"EffectEdgeUpload",
     {"clEnqueueWriteBuffer", "4", 2},
     {"src/chain/EffectFilter.cpp", effectRun,
      "deviceInterface.getQueue().enqueueWriteBuffer(edgeBuffer, 1, 0, bytesEdge, edgeInput)"},
     2,
     inFrameLoop},
    {"EffectLaunch",
     {"clEnqueueNDRangeKernel", "3", -52},
     {"src/chain/EffectFilter.cpp", effectRun,
      "deviceInterface.getQueue().enqueueNDRangeKernel(kernel, cl::NullRange , "
      "cl::NDRange(width,height) , cl::NullRange )"},
     -52,
     inFrameLoop},
    {"EffectFinish",
     {"clFinish", "3", -36},
     {"src/chain/EffectFilter.cpp", effectRun, finish},
     -36,
     inFrameLoop},
    {"EffectDownload",
     {"clEnqueueReadBuffer", "3", -5},
     {"src/chain/EffectFilter.cpp", effectRun, readOutput},
     -5,
     inFrameLoop},
    // The third pass: the steady state, after frames have been shown.
    {"GreyFinishOnThirdPass",
     {"clFinish", "7", -36},
     {"src/chain/ImageFilter.cpp", greyRun, finish},
     -36,
     inFrameLoop},
};

class CheckSiteFailure : public ::testing::TestWithParam<CheckSiteCase> {};

TEST_P(CheckSiteFailure, ReportsTheSiteAndEndsWithStatusOne)
{
    const CheckSiteCase& failure = GetParam();
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    // Start-up failures must come before any window: without a display one would fail loudly.
    std::optional<VirtualDisplay> display;
    if (failure.precedingOutput == inFrameLoop)
        display.emplace();
    std::vector<std::string> environment = faultInjection::environment(failure.fault);
    environment.push_back(display ? display->environmentEntry() : "DISPLAY=");

    const ProcessResult result = programLayout::runProgram(folder.path(), environment);
    EXPECT_FALSE(result.timedOut);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.standardError;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              failure.precedingOutput + checkSites::report(failure.site, failure.reportedStatus) +
                  "\n");
    EXPECT_EQ(result.standardOutput, "");
}

INSTANTIATE_TEST_SUITE_P(EverySite, CheckSiteFailure, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
