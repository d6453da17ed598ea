// What the program releases on its way out, seen from the OpenCL runtime's side: the global objects
// whose construction completed, in the reverse order of construction (effectFilter, sobelFilter,
// greyFilter, globalDevice), whether the program ends by a key press, a failed check, a missing
// kernel file or a missing still image; and the launches the log shows for every pass.
#include "ChainSettings.h"
#include "ChildProcess.h"
#include "FaultInjection.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <thread>

using namespace chainSettings;

namespace {

using namespace std::chrono_literals;
using faultInjection::LoggedCall;
using Labels = std::vector<std::string>;

// The buffers in the order the first pass creates them.
const Labels bufferCreationOrder{"greyFilter inputBuffer",   "greyFilter outputBuffer",
                                 "sobelFilter inputBuffer",  "sobelFilter outputBuffer",
                                 "effectFilter edgeBuffer",  "effectFilter inputBuffer",
                                 "effectFilter outputBuffer"};

const std::map<std::string, std::string> filterOfKernel{
    {"grey", "greyFilter"}, {"sobel", "sobelFilter"}, {"effectFilter", "effectFilter"}};

// Names every release in the log by the object it releases, from what the log says was created
// under that handle at that time.
Labels releasesIn(const std::vector<LoggedCall>& log)
{
    std::map<std::string, std::string> labelOf;
    std::size_t buffersCreated = 0;
    Labels releases;
    for (const LoggedCall& call : log) {
        const std::string& name = call.entryPoint;
        if (name == "clCreateContext" && call.field("status") == "0")
            labelOf[call.field("handle")] = "context";
        else if (name == "clCreateCommandQueue" && call.field("status") == "0")
            labelOf[call.field("handle")] = "queue";
        else if (name == "clCreateProgramWithSource" && call.field("status") == "0")
            labelOf[call.field("handle")] = "program";
        else if (name == "clCreateKernel" && call.field("status") == "0") {
            const std::string filter = filterOfKernel.at(call.field("name"));
            labelOf[call.field("handle")] = filter + " kernel";
            labelOf[call.field("program")] = filter + " program";
        } else if (name == "clCreateBuffer" && call.field("status") == "0") {
            labelOf[call.field("handle")] = buffersCreated < bufferCreationOrder.size()
                ? bufferCreationOrder[buffersCreated]
                : "extra buffer";
            ++buffersCreated;
        } else if (name == "clReleaseDevice") {
            releases.push_back("device");
        } else if (name.rfind("clRelease", 0) == 0) {
            const auto label = labelOf.find(call.field("handle"));
            releases.push_back(label != labelOf.end() ? label->second : "unknown " + name);
        }
    }
    return releases;
}

Labels operator+(Labels first, const Labels& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The releases of one DeviceInterface: its queue, its context and its device.
const Labels deviceInterface{"queue", "context", "device"};

// The releases of a filter: its buffers (in the order given), its kernel, its device copy.
Labels filter(const std::string& name, const Labels& buffers)
{
    Labels releases;
    for (const std::string& buffer : buffers)
        releases.push_back(name + " " + buffer);
    return releases + Labels{name + " kernel"} + deviceInterface;
}

// Each program is released as soon as its kernel exists, while the globals are constructed.
const Labels programsOfAllFilters{"greyFilter program", "sobelFilter program",
                                  "effectFilter program"};
const Labels everyObject = programsOfAllFilters +
    filter("effectFilter", {"edgeBuffer", "outputBuffer", "inputBuffer"}) +
    filter("sobelFilter", {"outputBuffer", "inputBuffer"}) +
    filter("greyFilter", {"outputBuffer", "inputBuffer"}) + deviceInterface;

struct ProgramRun {
    ProcessResult result;
    std::vector<LoggedCall> log;
};

// Runs the program in folder with the layer logging. Without a fault, a run under a display is
// ended by a key press once its windows are up; every other run ends by itself.
ProgramRun runLogged(const ScratchDirectory& folder,
                     const std::optional<faultInjection::Fault>& fault,
                     const VirtualDisplay* display)
{
    const std::filesystem::path logFile = folder.path() / "opencl.log";
    std::vector<std::string> environment = faultInjection::environment(fault, logFile);
    environment.push_back(display ? display->environmentEntry() : "DISPLAY=");
    ChildProcess program({programLayout::programPath()}, folder.path(), environment);
    if (display && !fault && display->waitForWindows({"effect"}, program, 60s))
        display->pressKey(display->windowsNamed("effect").front(), "space");
    ProgramRun run{program.wait(60s), {}};
    run.log = faultInjection::readLog(logFile);
    return run;
}

TEST(MissingKernelFileTeardown, EndsAfterBothBuildsOfTheGreyFile)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    std::filesystem::remove(folder.path() / effectKernelFile);

    const ProgramRun run = runLogged(folder, std::nullopt, nullptr);
    ASSERT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.result.standardError,
              "Found: CPU device.\ncould not open file src/effectFilter.cl -- wrong CWD?\n");
    EXPECT_EQ(run.result.standardOutput, "");

    const auto builds = faultInjection::callsOf(run.log, "clBuildProgram");
    ASSERT_EQ(builds.size(), 2u);
    const auto programs = faultInjection::callsOf(run.log, "clCreateProgramWithSource");
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].field("hash"), programs[1].field("hash")) << "the same file, twice";
    for (std::size_t i = 0; i < builds.size(); ++i) {
        EXPECT_EQ(builds[i].field("status"), "0");
        EXPECT_EQ(builds[i].field("handle"), programs[i].field("handle"));
    }
    const auto kernels = faultInjection::callsOf(run.log, "clCreateKernel");
    ASSERT_EQ(kernels.size(), 2u);
    EXPECT_EQ(kernels[0].field("name"), "grey");
    EXPECT_EQ(kernels[1].field("name"), "sobel");

    EXPECT_EQ(releasesIn(run.log),
              (Labels{"greyFilter program", "sobelFilter program"} + filter("sobelFilter", {}) +
               filter("greyFilter", {}) + deviceInterface));
}

struct TeardownCase {
    const char* name;
    std::optional<faultInjection::Fault> fault;
    bool withPreviewImage;
    bool underDisplay; // reaches the frame loop
    int exitStatus;
    Labels releases;
};

void PrintTo(const TeardownCase& teardown, std::ostream* out)
{
    *out << teardown.name;
}

const TeardownCase exits[] = {
    // globalDevice is incomplete: nothing of it is released.
    {"QueueCreationFails",
     faultInjection::Fault{"clCreateCommandQueue", "1", -6},
     true,
     false,
     1,
     {}},
    {"GreyKernelCreationFails", faultInjection::Fault{"clCreateKernel", "1", -46}, true, false, 1,
     deviceInterface},
    {"SobelKernelCreationFails", faultInjection::Fault{"clCreateKernel", "2", -46}, true, false, 1,
     Labels{"greyFilter program"} + filter("greyFilter", {}) + deviceInterface},
    {"NoPreviewImage", std::nullopt, false, false, 3,
     programsOfAllFilters + filter("effectFilter", {}) + filter("sobelFilter", {}) +
         filter("greyFilter", {}) + deviceInterface},
    {"KeyPress", std::nullopt, true, true, 0, everyObject},
    {"EffectFinishFails", faultInjection::Fault{"clFinish", "3", -36}, true, true, 1, everyObject},
    // The effect filter has no buffer yet; the others have both of theirs.
    {"EffectEdgeBufferFails", faultInjection::Fault{"clCreateBuffer", "5", -4}, true, true, 1,
     programsOfAllFilters + filter("effectFilter", {}) +
         filter("sobelFilter", {"outputBuffer", "inputBuffer"}) +
         filter("greyFilter", {"outputBuffer", "inputBuffer"}) + deviceInterface},
};

class Teardown : public ::testing::TestWithParam<TeardownCase> {};

TEST_P(Teardown, ReleasesWhatWasCompletedInReverseOrder)
{
    const TeardownCase& teardown = GetParam();
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    if (teardown.withPreviewImage)
        programLayout::addPreviewImage(folder.path());
    std::optional<VirtualDisplay> display;
    if (teardown.underDisplay)
        display.emplace();

    const ProgramRun run = runLogged(folder, teardown.fault, display ? &*display : nullptr);
    EXPECT_FALSE(run.result.timedOut);
    ASSERT_TRUE(run.result.exited) << run.result.standardError;
    EXPECT_EQ(run.result.exitStatus, teardown.exitStatus) << run.result.standardError;
    EXPECT_EQ(releasesIn(run.log), teardown.releases);
}

INSTANTIATE_TEST_SUITE_P(Exits, Teardown, ::testing::ValuesIn(exits),
                         [](const auto& info) { return std::string(info.param.name); });

// The call log of the real program on a still picture, ended by a key press once it has made at
// least the given number of launches.
std::vector<LoggedCall> logOfPassesUntil(std::size_t launches)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    VirtualDisplay display;
    const std::filesystem::path logFile = folder.path() / "opencl.log";
    std::vector<std::string> environment = faultInjection::environment(std::nullopt, logFile);
    environment.push_back(display.environmentEntry());
    ChildProcess program({programLayout::programPath()}, folder.path(), environment);
    EXPECT_TRUE(display.waitForWindows({"effect"}, program, 60s)) << program.standardErrorSoFar();
    const auto launchesSoFar = [&] {
        return faultInjection::callsOf(faultInjection::readLog(logFile), "clEnqueueNDRangeKernel");
    };
    for (int wait = 0; wait < 600 && launchesSoFar().size() < launches; ++wait)
        std::this_thread::sleep_for(100ms);
    const auto effectWindows = display.windowsNamed("effect");
    if (!effectWindows.empty())
        display.pressKey(effectWindows.front(), "space");
    const ProcessResult result = program.wait(60s);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    return faultInjection::readLog(logFile);
}

// The launch lines, by which the benchmark counts the program's passes from outside: every pass
// launches grey, sobel and effectFilter in that order, and a key press ends the loop between
// passes.
TEST(LaunchLog, EveryPassLaunchesTheThreeKernelsInOrder)
{
    const std::vector<LoggedCall> log = logOfPassesUntil(6);
    std::map<std::string, std::string> kernelName;
    for (const LoggedCall& kernel : faultInjection::callsOf(log, "clCreateKernel"))
        kernelName[kernel.field("handle")] = kernel.field("name");
    const std::vector<LoggedCall> launches = faultInjection::callsOf(log, "clEnqueueNDRangeKernel");
    ASSERT_GE(launches.size(), 6u);
    EXPECT_EQ(launches.size() % 3, 0u);
    const std::string order[] = {"grey", "sobel", "effectFilter"};
    for (std::size_t i = 0; i < launches.size(); ++i) {
        EXPECT_EQ(launches[i].field("call"), std::to_string(i + 1)) << i;
        EXPECT_EQ(launches[i].field("status"), "0") << i;
        EXPECT_EQ(kernelName[launches[i].field("kernel")], order[i % 3]) << i;
    }
}

// One step of a pass as the log shows it: the entry point, and for a transfer the buffer (by the
// order of creation), the byte count in pixels of the picture times bytes per pixel, and whether
// the host side is the buffer's own memory (a transfer that copies nothing).
struct PassStep {
    std::string entryPoint;
    std::string buffer;
    std::size_t bytesPerPixel = 0;
    bool ownMemory = false;
};

const std::vector<PassStep> stepsOfEveryPass{
    {"clEnqueueWriteBuffer", "greyFilter inputBuffer", 3, true},
    {"clEnqueueNDRangeKernel", "", 0, false},
    {"clFinish", "", 0, false},
    {"clEnqueueReadBuffer", "greyFilter outputBuffer", 1, true},
    {"clEnqueueWriteBuffer", "sobelFilter inputBuffer", 1, true},
    {"clEnqueueNDRangeKernel", "", 0, false},
    {"clFinish", "", 0, false},
    {"clEnqueueReadBuffer", "sobelFilter outputBuffer", 1, true},
    // The colour frame goes into the effect image's memory, where the kernel works in place.
    {"clEnqueueWriteBuffer", "effectFilter outputBuffer", 3, false},
    {"clEnqueueWriteBuffer", "effectFilter edgeBuffer", 1, true},
    {"clEnqueueNDRangeKernel", "", 0, false},
    {"clFinish", "", 0, false},
    {"clEnqueueReadBuffer", "effectFilter outputBuffer", 3, true}};

// Every pass makes the same seven blocking transfers, three launches and three waits on the
// buffers the first pass created; no buffer is made after the first pass. Where the device shares
// the host's memory, every buffer lies over host memory.
TEST(CallLog, EveryPassMakesTheSameTransfersLaunchesAndWaits)
{
    const std::vector<LoggedCall> log = logOfPassesUntil(4 * 3);
    const std::size_t pixels = 160 * 120; // the still picture's
    std::map<std::string, std::string> bufferOf;
    std::map<std::string, std::string> memoryOf;
    std::vector<LoggedCall> steps;
    for (const LoggedCall& call : log) {
        if (call.entryPoint == "clCreateBuffer") {
            ASSERT_LT(steps.size(), stepsOfEveryPass.size()) << "a buffer made after the first pass";
            ASSERT_LT(bufferOf.size(), bufferCreationOrder.size());
            bufferOf[call.field("handle")] = bufferCreationOrder[bufferOf.size()];
            memoryOf[call.field("handle")] = call.field("host");
            EXPECT_NE(std::stoull(call.field("flags"), nullptr, 16) & CL_MEM_USE_HOST_PTR, 0u)
                << "PoCL's device shares the host's memory";
            EXPECT_NE(call.field("host"), "(nil)");
        } else if (call.entryPoint.rfind("clEnqueue", 0) == 0 || call.entryPoint == "clFinish") {
            steps.push_back(call);
        }
    }
    ASSERT_EQ(bufferOf.size(), bufferCreationOrder.size());
    ASSERT_GE(steps.size(), 4 * stepsOfEveryPass.size());
    ASSERT_EQ(steps.size() % stepsOfEveryPass.size(), 0u);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const PassStep& expected = stepsOfEveryPass[i % stepsOfEveryPass.size()];
        const LoggedCall& step = steps[i];
        ASSERT_EQ(step.entryPoint, expected.entryPoint) << "step " << i;
        EXPECT_EQ(step.field("status"), "0") << "step " << i;
        if (expected.buffer.empty())
            continue;
        EXPECT_EQ(bufferOf[step.field("buffer")], expected.buffer) << "step " << i;
        EXPECT_EQ(step.field("size"), std::to_string(pixels * expected.bytesPerPixel)) << "step " << i;
        EXPECT_EQ(step.field("host") == memoryOf[step.field("buffer")], expected.ownMemory) << "step " << i;
    }
}

} // namespace
