// The device the real program chooses among the real OpenCL runtimes installed here: PoCL (a CPU)
// and a runtime whose device counts as a GPU (oclgrind, or rusticl where the release has no
// oclgrind), alone, together in either platform order, and none at all. Where the fault layer is
// built, its log shows the devices the program puts in its context and its queue.
#include "CheckSites.h"
#include "ChildProcess.h"
#include "OpenClVendors.h"
#include "ProgramLayout.h"
#ifdef FAULT_LAYER_BUILT
#include "FaultInjection.h"
#endif

#include <CL/opencl.hpp>
#include <gtest/gtest.h>

#include <algorithm>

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

// The platforms as the loader lists them to the program, seen from this process, which makes no
// OpenCL object (each test runs in a process of its own); and the program itself, in a folder
// without a picture and without a display, where it ends with status 3 once its objects are made.
TEST_P(DeviceChoice, WritesTheDeviceLineAndPutsOnlyTheChosenDevicesInTheContext)
{
    const Machine& machine = GetParam();
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    const std::filesystem::path vendors = folder.path() / "vendors";
    openClVendors::writeVendorFolder(vendors, machine.libraries);
    std::vector<std::string> environment = openClVendors::devicesRuntimeEnvironment();
    environment.push_back("OCL_ICD_VENDORS=" + vendors.string());
    if (machine.platformNames)
        environment.push_back("OCL_ICD_PLATFORM_SORT=none");
    for (const std::string& variable : environment) {
        const std::size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }

    std::vector<cl::Platform> platforms;
    ASSERT_EQ(cl::Platform::get(&platforms), CL_SUCCESS);
    ASSERT_EQ(platforms.size(), machine.libraries.size());
    for (std::size_t i = 0; machine.platformNames && i < platforms.size(); ++i)
        EXPECT_EQ(platformName(platforms[i]), machine.platformNames->at(i)) << i;

    environment.push_back("DISPLAY=");
#ifdef FAULT_LAYER_BUILT
    const std::filesystem::path logFile = folder.path() / "opencl.log";
    for (const std::string& entry : faultInjection::environment(std::nullopt, logFile))
        environment.push_back(entry);
#endif
    const ProcessResult result = programLayout::runProgram(folder.path(), environment);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardError, machine.deviceLine + "No camera detected\n");

#ifdef FAULT_LAYER_BUILT
    // Each runtime here has one device; the other platform's device is not in the context, and
    // the queue is on the one that is.
    const auto log = faultInjection::readLog(logFile);
    const auto contexts = faultInjection::callsOf(log, "clCreateContext");
    const auto queues = faultInjection::callsOf(log, "clCreateCommandQueue");
    ASSERT_EQ(contexts.size(), 1u);
    ASSERT_EQ(queues.size(), 1u);
    EXPECT_EQ(contexts[0].field("devices"), "1");
    std::string chosenPlatform = machine.chosenPlatform;
    std::replace(chosenPlatform.begin(), chosenPlatform.end(), ' ', '_');
    EXPECT_EQ(contexts[0].field("platform"), chosenPlatform);
    EXPECT_NE(std::stoull(contexts[0].field("type")) & machine.chosenTypes, 0u);
    EXPECT_EQ(queues[0].field("device"), contexts[0].field("device"));
#endif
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
