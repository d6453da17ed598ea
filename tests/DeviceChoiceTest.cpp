// The device the program chooses among the real OpenCL runtimes it can see: PoCL (a CPU) and
// oclgrind (a device that counts as GPU and accelerator), alone, together in either platform
// order, and none at all.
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

const checkSites::Site platformQuery{"src/DeviceInterface.cpp",
                                     "DeviceInterface::getDevicesOfType(",
                                     "cl::Platform::get(&platforms)"};

// How the loader is set up: the runtimes in its vendor folder, and whether it keeps the folder's
// order (OCL_ICD_PLATFORM_SORT=none) or sorts platforms with GPUs first (its default).
struct Runtimes {
    const char* name;
    std::vector<std::string> libraries;
    bool keepFolderOrder;
    std::string deviceLine;
};

void PrintTo(const Runtimes& runtimes, std::ostream* out)
{
    *out << runtimes.name;
}

const std::string gpu = "Found: GPU/ACCELERATOR device.\n";

const Runtimes machines[] = {
    {"CpuRuntimeAlone", {cpuRuntime()}, false, "Found: CPU device.\n"},
    {"GpuRuntimeAlone", {devicesRuntime()}, false, gpu},
    {"BothSortedByTheLoader", {cpuRuntime(), devicesRuntime()}, false, gpu},
    {"CpuPlatformListedFirst", {cpuRuntime(), devicesRuntime()}, true, gpu},
    {"GpuPlatformListedFirst", {devicesRuntime(), cpuRuntime()}, true, gpu},
};

std::vector<std::string> loaderEnvironment(const std::filesystem::path& vendors,
                                           bool keepFolderOrder)
{
    return {"OCL_ICD_VENDORS=" + vendors.string(),
            std::string("OCL_ICD_PLATFORM_SORT=") + (keepFolderOrder ? "none" : "")};
}

class DeviceChoice : public ::testing::TestWithParam<Runtimes> {};

// The program builds its kernels for the chosen device and gets as far as the missing still image.
TEST_P(DeviceChoice, ProgramWritesTheDeviceLineAndBuildsItsKernels)
{
    const Runtimes& runtimes = GetParam();
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    openClVendors::writeVendorFolder(folder.path() / "vendors", runtimes.libraries);
    std::vector<std::string> environment =
        loaderEnvironment(folder.path() / "vendors", runtimes.keepFolderOrder);
    environment.push_back("DISPLAY=");

    const ProcessResult result = programLayout::runProgram(folder.path(), environment);
    ASSERT_TRUE(result.exited) << result.standardError;
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardError, runtimes.deviceLine + "No camera detected\n");
    EXPECT_EQ(result.standardOutput, "");
}

INSTANTIATE_TEST_SUITE_P(Runtimes, DeviceChoice, ::testing::ValuesIn(machines),
                         [](const auto& info) { return std::string(info.param.name); });

std::string platformName(const cl::Platform& platform)
{
    return platform.getInfo<CL_PLATFORM_NAME>();
}

struct PlatformOrder {
    const char* name;
    std::vector<std::string> libraries;
    std::optional<std::vector<std::string>> platformNames; // checked when the folder order is kept
};

void PrintTo(const PlatformOrder& order, std::ostream* out)
{
    *out << order.name;
}

const PlatformOrder bothRuntimes[] = {
    {"SortedByTheLoader", {cpuRuntime(), devicesRuntime()}, std::nullopt},
    {"CpuPlatformFirst",
     {cpuRuntime(), devicesRuntime()},
     std::vector<std::string>{openClVendors::cpuPlatformName, openClVendors::devicesPlatformName}},
    {"GpuPlatformFirst",
     {devicesRuntime(), cpuRuntime()},
     std::vector<std::string>{openClVendors::devicesPlatformName, openClVendors::cpuPlatformName}},
};

class BothRuntimes : public ::testing::TestWithParam<PlatformOrder> {};

// In this process, before its first OpenCL call (each test runs in a process of its own).
TEST_P(BothRuntimes, OnlyTheGpuPlatformsDevicesAreInTheContext)
{
    const PlatformOrder& order = GetParam();
    ScratchDirectory vendors;
    openClVendors::writeVendorFolder(vendors.path(), order.libraries);
    setenv("OCL_ICD_VENDORS", vendors.path().c_str(), 1);
    if (order.platformNames)
        setenv("OCL_ICD_PLATFORM_SORT", "none", 1);

    std::vector<cl::Platform> platforms;
    ASSERT_EQ(cl::Platform::get(&platforms), CL_SUCCESS);
    ASSERT_EQ(platforms.size(), 2u);
    if (order.platformNames) {
        EXPECT_EQ(platformName(platforms[0]), order.platformNames->at(0));
        EXPECT_EQ(platformName(platforms[1]), order.platformNames->at(1));
    }

    ::testing::internal::CaptureStderr();
    DeviceInterface device;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), gpu);

    const std::vector<cl::Device> inContext = device.getContext().getInfo<CL_CONTEXT_DEVICES>();
    ASSERT_EQ(inContext.size(), 1u);
    const cl::Platform chosenPlatform(inContext[0].getInfo<CL_DEVICE_PLATFORM>());
    EXPECT_EQ(platformName(chosenPlatform), openClVendors::devicesPlatformName);
    EXPECT_NE(inContext[0].getInfo<CL_DEVICE_TYPE>() &
                  (CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR),
              0u);
    EXPECT_EQ(device.getDevice(0)(), inContext[0]());
    EXPECT_EQ(device.getQueue().getInfo<CL_QUEUE_DEVICE>()(), inContext[0]());
}

INSTANTIATE_TEST_SUITE_P(PlatformOrders, BothRuntimes, ::testing::ValuesIn(bothRuntimes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NoOpenClRuntime, PlatformQueryReportsRightAfterFound)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    std::filesystem::create_directory(folder.path() / "vendors");
    std::vector<std::string> environment = loaderEnvironment(folder.path() / "vendors", false);
    environment.push_back("DISPLAY=");

    const ProcessResult result = programLayout::runProgram(folder.path(), environment);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    // The loader's own status for "no platform": CL_PLATFORM_NOT_FOUND_KHR.
    EXPECT_EQ(result.standardError, "Found: " + checkSites::report(platformQuery, -1001) + "\n");
    EXPECT_EQ(result.standardError.find("NO device."), std::string::npos);
    EXPECT_EQ(result.standardOutput, "");
}

} // namespace
