// The real program on each OpenCL driver installed here, by each way it can end: the status and
// the lines are right, also when the driver keeps state in thread-local objects (oclgrind's
// runtime), whose release at exit would corrupt the heap if the program released its OpenCL
// objects after the process began to exit. A corrupted heap shows only now and then, so the
// oclgrind rows run 20 times in a row; under valgrind's memcheck the invalid writes show on every
// run. A check that fails in the middle of a pass leaves its commands to a driver's own threads,
// which must not run on into the exit (PoCL 6 and rusticl on Debian 13).
#include "CameraEnvironment.h"
#include "ChainSettings.h"
#include "CheckSites.h"
#include "ChildProcess.h"
#include "OpenClVendors.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"
#ifdef FAULT_LAYER_BUILT
#include "FaultInjection.h"
#endif

#include <CL/cl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string cpuLine = "Found: CPU device.\n";
const std::string gpuLine = "Found: GPU/ACCELERATOR device.\n";
const std::string noCamera = "No camera detected\n";

const std::string oclgrindRuntime = OCLGRIND_RUNTIME; // empty where the release has none
const std::string rusticlRuntime = RUSTICL_RUNTIME;   // likewise
const std::string intelRuntime = INTEL_ICD_LIBRARY;   // likewise
const std::string valgrind = VALGRIND_PROGRAM;        // likewise

// Why a row cannot run here; empty where it can.
std::string oclgrindMissing()
{
    if (oclgrindRuntime.empty())
        return "oclgrind is not installed (Debian 13 has no oclgrind package)";
#if defined(__SANITIZE_ADDRESS__)
    return "the sanitizer build: its allocator keeps freed blocks aside, so that a driver's write "
           "into one corrupts no heap, and valgrind cannot run a program built with "
           "AddressSanitizer; the plain build runs oclgrind's rows";
#endif
    return "";
}

std::string memcheckMissing()
{
    return valgrind.empty() ? "valgrind is not installed" : oclgrindMissing();
}

// A corrupted heap ends a run only now and then.
constexpr int heapLuckRuns = 20;

// The OpenCL drivers a process sees (a vendors folder of their own), and the device line due.
struct Driver {
    const char* name;
    std::vector<std::string> libraries;
    std::vector<std::string> environment;
    std::string deviceLine;
    std::string missing;
    int runs;
    bool underMemcheck;
};

const Driver drivers[] = {
    {"Pocl", {openClVendors::cpuRuntime()}, {}, cpuLine, "", 1, false},
    {"OclgrindAlone", {oclgrindRuntime}, {}, gpuLine, oclgrindMissing(), heapLuckRuns, false},
    // The loader puts platforms with GPUs first: oclgrind's device is chosen.
    {"OclgrindBesidePocl", {openClVendors::cpuRuntime(), oclgrindRuntime}, {}, gpuLine,
     oclgrindMissing(), heapLuckRuns, false},
    {"OclgrindUnderMemcheck", {oclgrindRuntime}, {}, gpuLine, memcheckMissing(), 1, true},
    // Mesa documents both variables: the driver rusticl offers, and the type its device reports.
    {"RusticlAsGpu",
     {rusticlRuntime},
     {"RUSTICL_ENABLE=llvmpipe", "RUSTICL_DEVICE_TYPE=gpu"},
     gpuLine,
     RUSTICL_MISSING,
     1,
     false},
    // With no Intel GPU here Intel's driver lists no platform: PoCL's CPU is chosen.
    {"IntelBesidePocl",
     {intelRuntime, openClVendors::cpuRuntime()},
     {"LD_LIBRARY_PATH=" INTEL_LIBRARY_PATH},
     cpuLine,
     intelRuntime.empty() ? INTEL_SKIP_REASON : "",
     1,
     false},
};

enum class Ending { byItself, key, windowClosed };

const checkSites::Site kernelCreation{"src/chain/ProgramInterface.cpp", "ProgramInterface::createKernel(",
                                      "errorCode"};
const checkSites::Site effectFinish{"src/chain/EffectFilter.cpp", "EffectFilter::apply(",
                                    "deviceInterface.getQueue().finish()"};
const checkSites::Site programBuild{"src/chain/ProgramInterface.cpp", "ProgramInterface::buildProgram(",
                                    "errorCode"};

// The fault layer's fault, which the sanitizer build, without the layer, names too.
struct Fault {
    std::string call;
    std::string at;
    long status;
};

// One way out: what the run is given, how it is ended, and what it must end with.
struct WayOut {
    const char* name;
    bool picture;
    bool display;
    Ending ending;
    std::optional<Fault> fault;
    bool brokenEffectKernel;
    bool stallingCamera;
    int status;
    std::string linesAfterDeviceLine; // for a kernel that does not build: the report they end with
    // Whether the memcheck row runs it (a run there takes 15 to 50 s): the end of the loop with
    // every object made, with no buffer made, and a failed check inside a constructor with some
    // made; the other ways out release as one of these does.
    bool underMemcheck;
};

const WayOut waysOut[] = {
    {"Key", true, true, Ending::key, std::nullopt, false, false, 0, noCamera, true},
    {"WindowClosed", true, true, Ending::windowClosed, std::nullopt, false, false, 0, noCamera, false},
    // The Sobel kernel fails while the globals are made: the device and the grey filter are whole.
    {"FailedCheckAtStartUp", true, false, Ending::byItself,
     Fault{"clCreateKernel", "2", CL_INVALID_KERNEL_NAME}, false, false, 1,
     checkSites::report(kernelCreation, CL_INVALID_KERNEL_NAME) + "\n", true},
    // The effect stage's wait in the first pass: every buffer is made.
    {"FailedCheckInTheLoop", true, true, Ending::byItself,
     Fault{"clFinish", "3", CL_OUT_OF_RESOURCES}, false, false, 1,
     noCamera + checkSites::report(effectFinish, CL_OUT_OF_RESOURCES) + "\n", false},
    {"KernelDoesNotBuild", true, false, Ending::byItself, std::nullopt, true, false, 1,
     checkSites::report(programBuild, CL_BUILD_PROGRAM_FAILURE) + "\n", false},
    {"NoPicture", false, false, Ending::byItself, std::nullopt, false, false, 3, noCamera, true},
    {"CameraStalls", false, true, Ending::byItself, std::nullopt, false, true, 3, "", false},
};

using Row = std::tuple<Driver, WayOut>;

void PrintTo(const Row& row, std::ostream* out)
{
    *out << std::get<0>(row).name << "/" << std::get<1>(row).name;
}

// The run's environment: the drivers, the display or none, and what stands in front of the
// program for this way out.
std::vector<std::string> environmentOf(const Driver& driver, const WayOut& way, const fs::path& folder,
                                       const VirtualDisplay* display)
{
    openClVendors::writeVendorFolder(folder / "vendors", driver.libraries);
    std::vector<std::string> environment = driver.environment;
    environment.push_back("OCL_ICD_VENDORS=" + (folder / "vendors").string());
    environment.push_back(display ? display->environmentEntry() : "DISPLAY=");
#ifdef FAULT_LAYER_BUILT
    if (way.fault)
        for (const std::string& entry : faultInjection::environment(
                 faultInjection::Fault{way.fault->call, way.fault->at, way.fault->status}))
            environment.push_back(entry);
#endif
    if (way.stallingCamera) {
        testCamera::CameraSettings camera;
        // Small frames: oclgrind runs every work-item of the three kernels one by one.
        camera.width = 64;
        camera.height = 48;
        camera.stallAfter = 3;
        for (const std::string& entry : testCamera::environment(camera, folder / "camera.log"))
            environment.push_back(entry);
        // The read gives up one second after the last frame, not OpenCV's ten.
        environment.push_back("OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT=1");
    }
    return environment;
}

std::vector<std::string> commandOf(const Driver& driver, const fs::path& folder)
{
    std::vector<std::string> command;
    if (driver.underMemcheck)
        // Stacks deep enough to reach from a driver's release down to exit. Only accesses to
        // memory that is not the process's are looked for: memcheck need not track which bytes
        // were ever written, which halves its time.
        command = {valgrind, "--tool=memcheck", "--undef-value-errors=no", "--num-callers=60",
                   "--log-file=" + (folder / "memcheck.%p").string()};
    command.push_back(programLayout::programPath());
    return command;
}

struct EndedRun {
    ProcessResult result;
    std::string memcheckLog;
};

EndedRun runOnce(const Driver& driver, const WayOut& way, const VirtualDisplay* display)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    if (way.picture)
        programLayout::addPreviewImage(folder.path(), 32, 24);
    if (way.brokenEffectKernel)
        std::ofstream(folder.path() / chainSettings::effectKernelFile, std::ios::app)
            << "this does not build\n";
    // valgrind runs the program many times slower.
    const auto timeout = driver.underMemcheck ? 240s : 60s;
    ChildProcess program(commandOf(driver, folder.path()), folder.path(),
                         environmentOf(driver, way, folder.path(), display));
    // The effect window is made last.
    if (way.ending != Ending::byItself && display->waitForWindows({"effect"}, program, timeout)) {
        if (way.ending == Ending::key)
            display->pressKey(display->windowsNamed("effect").front(), "space");
        else
            display->closeWindow(display->windowsNamed("effect").front());
    }
    EndedRun run{program.wait(timeout), ""};
    for (const auto& entry : fs::directory_iterator(folder.path()))
        if (entry.path().filename().string().rfind("memcheck.", 0) == 0)
            run.memcheckLog += readFile(entry.path());
    return run;
}

// The device line, then the lines of the way out; for a kernel that does not build, the
// compiler's own lines and the build log between the heading and the report.
void expectLines(const std::string& errors, const Driver& driver, const WayOut& way)
{
    if (!way.brokenEffectKernel) {
        EXPECT_EQ(errors, driver.deviceLine + way.linesAfterDeviceLine);
        return;
    }
    const std::string& report = way.linesAfterDeviceLine;
    EXPECT_EQ(errors.rfind(driver.deviceLine, 0), 0u) << errors;
    EXPECT_NE(errors.find("\nOpenCL build error:\n"), std::string::npos) << errors;
    ASSERT_GE(errors.size(), report.size()) << errors;
    EXPECT_EQ(errors.substr(errors.size() - report.size()), report) << errors;
    EXPECT_EQ(errors.find("FAILED CALL"), errors.size() - report.size()) << errors;
}

// The reports in memcheck's log of an invalid access (a read or write of memory that is not
// the process's, a free of a block that is not one) made on the way out: in the release of the
// OpenCL objects (exitProgram) or in the C runtime's exit. Others, such as the word-wise reads of
// the dynamic loader's strncmp past a string's end, or what OpenCV's Qt windows do when a window
// is destroyed, are not the program's exit.
std::string invalidAccessesOnTheWayOut(const std::string& memcheckLog)
{
    const auto holdsAny = [](const std::string& line, std::initializer_list<const char*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&](const char* word) { return line.find(word) != std::string::npos; });
    };
    std::string found;
    std::string report;
    bool accessStack = false; // the stack of the access itself, before its "Address" line
    bool onTheWayOut = false;
    std::istringstream lines(memcheckLog);
    for (std::string line; std::getline(lines, line);) {
        if (holdsAny(line,
                     {"== Invalid read", "== Invalid write", "== Invalid free", "== Mismatched free"})) {
            report.clear();
            accessStack = true;
            onTheWayOut = false;
        } else if (holdsAny(line, {"Address 0x"})) {
            accessStack = false;
        }
        onTheWayOut = onTheWayOut ||
            (accessStack &&
             holdsAny(line, {"exitProgram", "__run_exit_handlers", "__call_tls_dtors", "_dl_fini"}));
        report += line + "\n";
        // A report ends with a line of the process's number alone: "==<pid>== ".
        const std::size_t mark = line.find("== ");
        if (line.rfind("==", 0) == 0 && mark != std::string::npos && mark + 3 == line.size()) {
            if (onTheWayOut)
                found += report;
            report.clear();
            accessStack = onTheWayOut = false;
        }
    }
    return found;
}

class DriverExits : public testing::TestWithParam<Row> {};

TEST_P(DriverExits, EndWithTheirStatusAndLines)
{
    const auto& [driver, way] = GetParam();
    if (!driver.missing.empty())
        GTEST_SKIP() << driver.name << " skipped: " << driver.missing;
    if (driver.underMemcheck && !way.underMemcheck)
        GTEST_SKIP() << "not under memcheck: this way out releases as the key, no picture or the "
                        "failed check at start-up does, which memcheck runs";
#ifndef FAULT_LAYER_BUILT
    if (way.fault)
        GTEST_SKIP() << "the sanitizer build has no OpenCL fault layer, so the plain build runs the "
                        "failed checks";
#endif
    std::optional<VirtualDisplay> display;
    if (way.display)
        display.emplace();
    for (int run = 1; run <= driver.runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " of " + std::to_string(driver.runs));
        const EndedRun ended = runOnce(driver, way, display ? &*display : nullptr);
        const ProcessResult& result = ended.result;
        EXPECT_FALSE(result.timedOut);
        ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.standardError;
        ASSERT_EQ(result.exitStatus, way.status) << result.standardError;
        expectLines(result.standardError, driver, way);
        EXPECT_EQ(result.standardOutput, "");
        if (driver.underMemcheck) {
            ASSERT_NE(ended.memcheckLog.find("ERROR SUMMARY"), std::string::npos) << ended.memcheckLog;
            EXPECT_EQ(invalidAccessesOnTheWayOut(ended.memcheckLog), "");
        }
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDriver, DriverExits,
                         testing::Combine(testing::ValuesIn(drivers), testing::ValuesIn(waysOut)),
                         [](const testing::TestParamInfo<Row>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                 std::get<1>(info.param).name;
                         });

} // namespace
