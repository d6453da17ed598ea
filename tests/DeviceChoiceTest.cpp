// The device chosen among the real OpenCL runtimes installed here: PoCL (a CPU) and a runtime
// whose device counts as a GPU (oclgrind, or rusticl where the release has no oclgrind), alone,
// together in either platform order, and none at all.
#include "CheckSites.h"
#include "ChildProcess.h"
#include "DeviceInterface.h"
#include "OpenClVendors.h"
#include "ProgramLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>

namespace {

using openClVendors::cpuRuntime;
using openClVendors::devicesRuntime;

const checkSites::Site platformQuery{"src/chain/DeviceInterface.cpp",
                                     "DeviceInterface::getDevicesOfType(",
                                     "cl::Platform::get(&platforms)"};

std::string platformName(const cl::Platform& platform)
{
    return platform.getInfo<CL_PLATFORM_NAME>();
}

const std::string cpuLine = "Found: CPU device.\n";
const std::string gpuLine = "Found: GPU/ACCELERATOR device.\n";

// The runtimes in the loader's vendor folder, and whether the loader keeps the folder's order
// (OCL_ICD_PLATFORM_SORT=none; the platform names are then checked) or sorts platforms with GPUs
// first, its default.
struct Machine {
    const char* name;
    std::vector<std::string> libraries;
    std::optional<std::vector<std::string>> platformNames;
    std::string deviceLine;
    std::string chosenPlatform;
    cl_device_type chosenTypes;
};

void PrintTo(const Machine& machine, std::ostream* out)
{
    *out << machine.name;
}

using openClVendors::cpuPlatformName;
using openClVendors::devicesPlatformName;
constexpr cl_device_type gpuOrAccelerator = CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR;

const Machine machines[] = {
    {"CpuRuntimeAlone", {cpuRuntime()}, std::nullopt, cpuLine, cpuPlatformName, CL_DEVICE_TYPE_CPU},
    {"GpuRuntimeAlone",
     {devicesRuntime()},
     std::nullopt,
     gpuLine,
     devicesPlatformName,
     gpuOrAccelerator},
    {"BothSortedByTheLoader",
     {cpuRuntime(), devicesRuntime()},
     std::nullopt,
     gpuLine,
     devicesPlatformName,
     gpuOrAccelerator},
    {"BothCpuPlatformFirst",
     {cpuRuntime(), devicesRuntime()},
     std::vector<std::string>{cpuPlatformName, devicesPlatformName},
     gpuLine,
     devicesPlatformName,
     gpuOrAccelerator},
    {"BothGpuPlatformFirst",
     {devicesRuntime(), cpuRuntime()},
     std::vector<std::string>{devicesPlatformName, cpuPlatformName},
     gpuLine,
     devicesPlatformName,
     gpuOrAccelerator},
};

class DeviceChoice : public ::testing::TestWithParam<Machine> {};

// In this process, which makes no OpenCL call before (each test runs in a process of its own).
// Not through the program: oclgrind's runtime writes to freed thread-local memory when OpenCL
// objects are released after the main thread's thread-local objects are gone, as the program's
// global objects are at exit, and the process then aborts now and then.
TEST_P(DeviceChoice, WritesTheDeviceLineAndPutsOnlyTheChosenDevicesInTheContext)
{
    const Machine& machine = GetParam();
    ScratchDirectory vendors;
    openClVendors::writeVendorFolder(vendors.path(), machine.libraries);
    setenv("OCL_ICD_VENDORS", vendors.path().c_str(), 1);
    for (const std::string& variable : openClVendors::devicesRuntimeEnvironment()) {
        const std::size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    if (machine.platformNames)
        setenv("OCL_ICD_PLATFORM_SORT", "none", 1);

    std::vector<cl::Platform> platforms;
    ASSERT_EQ(cl::Platform::get(&platforms), CL_SUCCESS);
    ASSERT_EQ(platforms.size(), machine.libraries.size());
    for (std::size_t i = 0; machine.platformNames && i < platforms.size(); ++i)
        EXPECT_EQ(platformName(platforms[i]), machine.platformNames->at(i)) << i;

    ::testing::internal::CaptureStderr();
    DeviceInterface device;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), machine.deviceLine);

    // Each runtime here has one device; the other platform's device is not in the context.
    const std::vector<cl::Device> inContext = device.getContext().getInfo<CL_CONTEXT_DEVICES>();
    ASSERT_EQ(inContext.size(), 1u);
    EXPECT_EQ(platformName(cl::Platform(inContext[0].getInfo<CL_DEVICE_PLATFORM>())),
              machine.chosenPlatform);
    EXPECT_NE(inContext[0].getInfo<CL_DEVICE_TYPE>() & machine.chosenTypes, 0u);
    EXPECT_EQ(device.getDevice(0)(), inContext[0]());
    EXPECT_EQ(device.getQueue().getInfo<CL_QUEUE_DEVICE>()(), inContext[0]());
}

INSTANTIATE_TEST_SUITE_P(Machines, DeviceChoice, ::testing::ValuesIn(machines),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoOpenClRuntime, PlatformQueryReportsRightAfterFound)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    std::filesystem::create_directory(folder.path() / "vendors");
    const std::vector<std::string> environment{
        "OCL_ICD_VENDORS=" + (folder.path() / "vendors").string(), "DISPLAY="};

    const ProcessResult result = programLayout::runProgram(folder.path(), environment);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    // The loader's own status for "no platform": CL_PLATFORM_NOT_FOUND_KHR.
    EXPECT_EQ(result.standardError, "Found: " + checkSites::report(platformQuery, -1001) + "\n");
    EXPECT_EQ(result.standardError.find("NO device."), std::string::npos);
    EXPECT_EQ(result.standardOutput, "");
}

} // namespace
