// Device queries answered in ways the installed runtimes do not answer by themselves, made so by
// the fault layer: no device of either kind, a GPU platform that says it has none, and a failing
// query on the second platform.
#include "CheckSites.h"
#include "ChildProcess.h"
#include "FaultInjection.h"
#include "OpenClVendors.h"
#include "ProgramLayout.h"

#include <CL/cl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace {

using faultInjection::LoggedCall;

struct DeviceQuery {
    std::size_t platform; // its position in the platform list
    std::string type;
    std::string status;

    bool operator==(const DeviceQuery& other) const
    {
        return platform == other.platform && type == other.type && status == other.status;
    }
};

std::ostream& operator<<(std::ostream& out, const DeviceQuery& query)
{
    return out << "{platform " << query.platform << ", type " << query.type << ", status "
               << query.status << "}";
}

// The device queries of the log, with platforms numbered in the order they were first asked (the
// program asks them in list order).
std::vector<DeviceQuery> deviceQueriesIn(const std::vector<LoggedCall>& log)
{
    std::vector<std::string> platforms;
    std::vector<DeviceQuery> queries;
    for (const LoggedCall& call : faultInjection::callsOf(log, "clGetDeviceIDs")) {
        const std::string& platform = call.field("platform");
        auto position = std::find(platforms.begin(), platforms.end(), platform);
        if (position == platforms.end())
            position = platforms.insert(platforms.end(), platform);
        queries.push_back({static_cast<std::size_t>(position - platforms.begin()),
                           call.field("type"), call.field("status")});
    }
    return queries;
}

const std::string gpuOrAccelerator = "12";
const std::string cpu = "2";

struct ProgramRun {
    ProcessResult result;
    std::vector<LoggedCall> log;
};

// Runs the program without a display and without a still image, on the given runtimes in the
// given platform order, with a fault in the device queries.
ProgramRun runWithDeviceQueryFault(const std::vector<std::string>& runtimes,
                                   const faultInjection::Fault& fault)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    openClVendors::writeVendorFolder(folder.path() / "vendors", runtimes);
    const std::filesystem::path logFile = folder.path() / "opencl.log";
    std::vector<std::string> environment = faultInjection::environment(fault, logFile);
    environment.push_back("OCL_ICD_VENDORS=" + (folder.path() / "vendors").string());
    environment.push_back("OCL_ICD_PLATFORM_SORT=none");
    const std::vector<std::string> devicesVariables = openClVendors::devicesRuntimeEnvironment();
    environment.insert(environment.end(), devicesVariables.begin(), devicesVariables.end());
    environment.push_back("DISPLAY=");
    ProgramRun run{programLayout::runProgram(folder.path(), environment), {}};
    run.log = faultInjection::readLog(logFile);
    return run;
}

TEST(DeviceChoiceFailure, NoDeviceOfEitherKindEndsAfterTheDeviceLine)
{
    const ProgramRun run = runWithDeviceQueryFault({openClVendors::cpuRuntime()},
                                                   {"clGetDeviceIDs", "1+", CL_DEVICE_NOT_FOUND});
    ASSERT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(
        run.result.standardError,
        "Found: NO device.\n"
        "no OpenCL GPU, accelerator or CPU device to run on -- is an OpenCL driver installed?\n");
    EXPECT_EQ(run.result.standardOutput, "");

    // Both passes fetch the platform list afresh (a count and a list each); no context is made.
    EXPECT_EQ(faultInjection::callsOf(run.log, "clGetPlatformIDs").size(), 4u);
    EXPECT_EQ(deviceQueriesIn(run.log),
              (std::vector<DeviceQuery>{{0, gpuOrAccelerator, "-1"}, {0, cpu, "-1"}}));
    EXPECT_TRUE(faultInjection::callsOf(run.log, "clCreateContext").empty());
}

TEST(DeviceChoiceFailure, PlatformWithoutSuchDeviceIsPassedOverWithoutReport)
{
    // The GPU platform, listed first, says it has no device of either kind (its first and third
    // queries); the CPU platform's real answers follow: no GPU, one CPU.
    const ProgramRun run =
        runWithDeviceQueryFault({openClVendors::devicesRuntime(), openClVendors::cpuRuntime()},
                                {"clGetDeviceIDs", "1,3", CL_DEVICE_NOT_FOUND});
    ASSERT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitStatus, 3);
    EXPECT_EQ(run.result.standardError, "Found: CPU device.\nNo camera detected\n");
    EXPECT_EQ(deviceQueriesIn(run.log),
              (std::vector<DeviceQuery>{{0, gpuOrAccelerator, "-1"},
                                        {1, gpuOrAccelerator, "-1"},
                                        {0, cpu, "-1"},
                                        {1, cpu, "0"},
                                        {1, cpu, "0"}}));
}

TEST(DeviceChoiceFailure, FailedQueryOnTheSecondPlatformIsReportedRightAfterFound)
{
    // The CPU platform, listed first, has no GPU (its real answer); the second platform's query
    // fails.
    const ProgramRun run =
        runWithDeviceQueryFault({openClVendors::cpuRuntime(), openClVendors::devicesRuntime()},
                                {"clGetDeviceIDs", "2", CL_OUT_OF_RESOURCES});
    ASSERT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitStatus, 1);
    const checkSites::Site deviceQuery{"src/chain/DeviceInterface.cpp",
                                       "DeviceInterface::getDevicesOfType(",
                                       "pit->getDevices(devType, &deviceVector)"};
    EXPECT_EQ(run.result.standardError,
              "Found: " + checkSites::report(deviceQuery, CL_OUT_OF_RESOURCES) + "\n");
    EXPECT_EQ(deviceQueriesIn(run.log),
              (std::vector<DeviceQuery>{{0, gpuOrAccelerator, "-1"}, {1, gpuOrAccelerator, "-5"}}));
}

} // namespace
