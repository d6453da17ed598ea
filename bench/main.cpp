// The pipeline benchmark: per frame size, the real filter chain on the chosen OpenCL device beside
// the same host calls with empty kernels (the floor of any kernels in this host sequence) and with
// kernels that only move their bytes, OpenCV three ways (plain calls, the same calls in row
// stripes over its thread pool, its transparent API on the same OpenCL device) and plain memory
// copies of the bytes the chain moves, all interleaved frame by frame in one process; the real
// program's passes per second and CPU time under an X server of its own, on all cores and on 2,
// with the split of its pass measured inside an instrumented copy; the same program reading the
// test camera at 30 fps (CameraRate.h), and beside a GStreamer pipeline a user would run for the
// same four views; start-up time with PoCL's kernel cache cold and warm; resident memory over a
// long run.
//
// Run from the repository root (the kernel files are read from src/); it needs no display, the
// program's runs have X servers of their own. "--quick" (or BENCH_QUICK=1) measures fewer frames;
// "--program [other builds of edgeInk...]" measures only the program's rows; "--camera ..." runs
// one condition of the camera section alone (see CameraRate.h), "--camera-section [--quick]" the
// camera section alone, with its comparison of OpenCV's two camera backends; "--camera-cost [other
// builds of edgeInk...]" what a live camera costs, with other builds beside it; "--pipeline [--quick]"
// the program beside a GStreamer pipeline for the same four views (AlternativePipeline.h);
// "--pass-cost [--quick] [other builds of edgeInk...]" what a pass costs thread by thread, beside
// the loop's own limit (PassCost.h).
#include "AlternativePipeline.h"
#include "CameraRate.h"
#include "ChainBenchmark.h"
#include "ChildProcess.h"
#include "MemoryProbe.h"
#include "PassCost.h"
#include "FrameSizes.h"
#include "ProgramSection.h"
#include "StartupProbe.h"
#include "Timing.h"
#include "WakeProbe.h"

#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

// Other work on the machine slows every variant alike, but it shows in the figures' spread.
void printLoadAverage(const char* when)
{
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    loadavg >> one >> five >> fifteen;
    std::printf("load average %s: %s %s %s\n\n", when, one.c_str(), five.c_str(), fifteen.c_str());
}

// The thread pool OpenCV was built with, from its build information.
std::string opencvThreadPool()
{
    std::istringstream information(cv::getBuildInformation());
    for (std::string line; std::getline(information, line);) {
        const std::size_t at = line.find("Parallel framework:");
        if (at != std::string::npos)
            return line.substr(line.find_first_not_of(' ', at + 19));
    }
    return "unknown";
}

void printMachine(DeviceInterface& device, const ChainBenchmark& benchmark)
{
    cl::Device& chosen = device.getDevice(0);
    std::printf("machine: %s, %u hardware threads\n", cpuModel().c_str(),
                std::thread::hardware_concurrency());
    std::printf("OpenCL device: %s (%s, driver %s), %u compute units\n",
                chosen.getInfo<CL_DEVICE_NAME>().c_str(), chosen.getInfo<CL_DEVICE_VERSION>().c_str(),
                chosen.getInfo<CL_DRIVER_VERSION>().c_str(),
                chosen.getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>());
    std::printf("OpenCV %s, thread pool: %s with %d threads; transparent API on %s\n", CV_VERSION,
                opencvThreadPool().c_str(), cv::getNumThreads(),
                benchmark.transparentDevice().c_str());
    printLoadAverage("at start");
}

void printStartup(int coldRuns, int warmRuns)
{
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<double> cold, warm;
    std::string coldReport, warmReport;
    for (int run = 0; run < coldRuns; ++run) {
        const ScratchDirectory cache;
        const std::string cacheDirectory = cache.path().string();
        const StartupFigures first = measureStartup(executable, cacheDirectory);
        cold.push_back(first.milliseconds);
        coldReport = first.childReport;
        for (int again = 0; again < warmRuns / coldRuns; ++again) {
            const StartupFigures next = measureStartup(executable, cacheDirectory);
            warm.push_back(next.milliseconds);
            warmReport = next.childReport;
        }
    }
    std::printf("== start-up: process start to first result (device, three builds, first chain "
                "run at 640 x 480), median ==\n");
    std::printf("cold PoCL kernel cache (fresh POCL_CACHE_DIR): %8.1f ms over %zu runs   [last %s]\n",
                median(cold), cold.size(), coldReport.c_str());
    std::printf("warm PoCL kernel cache:                        %8.1f ms over %zu runs   [last %s]\n\n",
                median(warm), warm.size(), warmReport.c_str());
}

void printStages(const SizeFigures& f)
{
    std::printf("%-8s %29s   %29s   %12s\n", "stage", "chain: upload kernel+wait down",
                "floor: upload kernel+wait down", "kernel beyond");
    const char* names[] = {"grey", "sobel", "effect"};
    double chainSum = 0, floorSum = 0;
    for (std::size_t stage = 0; stage < f.chainStages.size(); ++stage) {
        const StageTimes& c = f.chainStages[stage];
        const StageTimes& e = f.floorStages[stage];
        chainSum += c.upload + c.kernel + c.download;
        floorSum += e.upload + e.kernel + e.download;
        std::printf("%-8s %9.3f %12.3f %6.3f   %9.3f %12.3f %6.3f   %12.3f\n", names[stage],
                    c.upload, c.kernel, c.download, e.upload, e.kernel, e.download,
                    c.kernel - e.kernel);
    }
    std::printf("%-8s %29.3f   %29.3f   (sums of the stage medians, ms)\n", "sum", chainSum, floorSum);
}

void printRow(const char* name, const Spread& s)
{
    std::printf("%-52s %8.3f %8.3f %8.3f\n", name, s.lower, s.median, s.upper);
}

std::string differenceText(const ResultDifference& d)
{
    return std::to_string(d.total()) + " bytes (grey " + std::to_string(d.converted) + ", edge " +
           std::to_string(d.edge) + ", effect " + std::to_string(d.effect) + ")";
}

void printSize(const SizeFigures& f)
{
    const double pixels = static_cast<double>(f.width) * f.height;
    const double megabytes = ChainBenchmark::bytesMovedPerPixel * pixels / 1e6;
    const int threads = cv::getNumThreads();
    std::printf("== %d x %d (%.0f pixels), %d frames after warm-up, interleaved, order rotated "
                "every frame ==\n",
                f.width, f.height, pixels, f.frames);
    std::printf("%-52s %8s %8s %8s\n", "ms per frame", "25 %", "median", "75 %");
    printRow("chain (the real filters)", f.chain);
    printRow("chain, buffers of the device's own (copies)", f.chainCopying);
    printRow("host-sequence floor (same calls, empty kernels)", f.floor);
    printRow("floor, buffers of the device's own (copies)", f.floorCopying);
    printRow("same calls, kernels that only move their bytes", f.moving);
    const std::string plain = "OpenCV plain calls (pool of " + std::to_string(threads) + " threads)";
    printRow(plain.c_str(), f.opencvPlain);
    printRow("OpenCV plain calls, cv::setNumThreads(1)", f.opencvOneThread);
    const std::string striped = "OpenCV, " + std::to_string(ChainBenchmark::stripes) +
                                " row stripes over cv::parallel_for_";
    printRow(striped.c_str(), f.opencvStripes);
    printRow("OpenCV transparent API (UMat, same OpenCL device)", f.opencvTransparent);
    const std::string copyOne = "memcpy " + std::to_string(ChainBenchmark::bytesMovedPerPixel) +
                                " B/px (" + std::to_string(static_cast<int>(megabytes + 0.5)) +
                                " MB), 1 thread";
    printRow(copyOne.c_str(), f.copyOneThread);
    const std::string copyAll = "memcpy, " + std::to_string(ChainBenchmark::stripes) +
                                " stripes over " + std::to_string(threads) + " threads";
    printRow(copyAll.c_str(), f.copyAllThreads);
    std::printf("OpenCV plain stages (median): grey %.3f, sobel %.3f, effect %.3f ms\n",
                f.opencvStages.grey, f.opencvStages.sobel, f.opencvStages.effect);
    printStages(f);
    std::printf("with copies: chain / floor %.2f; chain over the images / chain with copies %.2f\n",
                f.chainCopying.median / f.floorCopying.median, f.chain.median / f.chainCopying.median);
    std::printf("ratios of medians: chain / floor %.2f, chain / OpenCV plain %.2f, chain / OpenCV "
                "stripes %.2f, transparent API / chain %.2f;\n  moving kernels / floor %.2f, "
                "OpenCV plain / its one-thread run %.2f, floor / OpenCV stripes %.2f\n",
                f.chain.median / f.floor.median, f.chain.median / f.opencvPlain.median,
                f.chain.median / f.opencvStripes.median, f.opencvTransparent.median / f.chain.median,
                f.moving.median / f.floor.median, f.opencvPlain.median / f.opencvOneThread.median,
                f.floor.median / f.opencvStripes.median);
    std::printf("checks: stripes bit-exact to the plain calls; floor kernels leave the frame "
                "untouched; transparent API differs from plain in %s; chain differs from "
                "OpenCV plain in %s\n\n",
                differenceText(f.transparentAgainstPlain).c_str(),
                differenceText(f.chainAgainstPlain).c_str());
}

void printSummary(const std::vector<SizeFigures>& all, const std::vector<ProgramFigures>& program)
{
    std::printf("== summary [ms per frame, medians] ==\n");
    std::printf("%-10s %8s %7s %12s %7s %12s %7s %7s %9s %8s %7s %10s %10s %8s %11s %12s %13s %10s\n",
                "size", "pixels", "chain", "chain_copies", "floor", "floor_copies", "moving", "opencv",
                "opencv_1t", "stripes", "umat", "memcpy_1t", "memcpy_all", "program", "chain/floor",
                "chain/opencv", "chain/stripes", "umat/chain");
    for (std::size_t i = 0; i < all.size(); ++i) {
        const SizeFigures& f = all[i];
        char programPass[16] = "-";
        for (const ProgramFigures& p : program)
            if (p.size.width == f.width && p.size.height == f.height && p.cores.empty() && p.busyProcessors == 0)
                std::snprintf(programPass, sizeof programPass, "%.3f",
                              1000.0 / p.rows.front().second.passesPerSecond);
        std::printf("%-10s %8d %7.3f %12.3f %7.3f %12.3f %7.3f %7.3f %9.3f %8.3f %7.3f %10.3f %10.3f "
                    "%8s %11.2f %12.2f %13.2f %10.2f\n",
                    sizeName(f.width, f.height).c_str(), f.width * f.height, f.chain.median,
                    f.chainCopying.median, f.floor.median, f.floorCopying.median, f.moving.median, f.opencvPlain.median, f.opencvOneThread.median,
                    f.opencvStripes.median, f.opencvTransparent.median, f.copyOneThread.median,
                    f.copyAllThreads.median, programPass, f.chain.median / f.floor.median,
                    f.chain.median / f.opencvPlain.median, f.chain.median / f.opencvStripes.median,
                    f.opencvTransparent.median / f.chain.median);
    }
    std::printf("\n");
}

void printMemory(const MemoryFigures& m)
{
    std::printf("== resident memory (VmRSS) of a process running only the chain, at 1920 x 1080 ==\n");
    std::printf("after %6d frames: %8ld KiB\n", m.firstFrames, m.afterFirstKiB);
    std::printf("after %6d frames: %8ld KiB\n", m.totalFrames, m.afterTotalKiB);
    std::printf("difference:          %+8ld KiB\n\n", m.afterTotalKiB - m.afterFirstKiB);
}

#ifdef TEST_CAMERA_LIBRARY
const CameraTools cameraTools{{EDGEINK_PROGRAM}, {EDGEINK_PROGRAM_COPY, "plain-reads"}, OPENCL_FAULTS_LIBRARY,
                               TEST_CAMERA_LIBRARY, "src"};
// The copies that open camera 0 through OpenCV's V4L2 backend and through its own backend order.
CameraTools cameraCopy(const char* backend)
{
    return {{EDGEINK_PROGRAM_COPY, "camera0", backend}, {}, OPENCL_FAULTS_LIBRARY, TEST_CAMERA_LIBRARY, "src", true};
}
#endif

// comparedPrograms: further builds of the program (an earlier version, say) measured beside it.
void printCameraCost(bool quick, const std::vector<std::string>& comparedPrograms)
{
#ifdef TEST_CAMERA_LIBRARY
    std::vector<std::pair<std::string, CameraTools>> builds{{"edgeInk", cameraTools}};
    for (const std::string& other : comparedPrograms)
        builds.push_back({other, {{other}, {}, OPENCL_FAULTS_LIBRARY, TEST_CAMERA_LIBRARY, "src"}});
    printCameraCostSection(builds, quick);
#else
    (void)quick;
    (void)comparedPrograms;
#endif
}

void printPipeline(bool quick)
{
#ifdef TEST_CAMERA_LIBRARY
    printPipelineSection(cameraTools, quick);
#else
    (void)quick;
#endif
}

void printCamera(bool quick)
{
#ifdef TEST_CAMERA_LIBRARY
    printCameraSection(cameraTools, quick);
    printBackendSection(cameraCopy("v4l2"), cameraCopy("default"), quick);
#else
    (void)quick;
    std::printf("== the real program with the test camera: not measured (this build has no fault layer) ==\n\n");
#endif
}

int benchmark(int argc, char** argv)
{
    // The program's runs have X servers of their own and no session bus: named none, the D-Bus
    // library that Qt loads would start one through dbus-launch (dbus-x11), which writes into the
    // home folder and outlives the run. An address of a type it does not know starts nothing.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    const std::string mode = argc > 1 ? argv[1] : "";
#ifdef TEST_CAMERA_LIBRARY
    if (mode == "--camera")
        return runCameraCondition(cameraTools, std::vector<std::string>(argv + 2, argv + argc));
    if (mode == "--camera-section") {
        printCamera(argc > 2 && std::string(argv[2]) == "--quick");
        return 0;
    }
#endif
    if (mode == "--wake-probe" && argc == 3)
        return runWakeProbe(std::atoi(argv[2]), 5);
    if (mode == "--startup-probe")
        return runStartupProbe();
    if (mode == "--memory-probe" && argc == 4)
        return runMemoryProbe(std::atoi(argv[2]), std::atoi(argv[3]));
    const char* quickVariable = std::getenv("BENCH_QUICK");
    const bool quick = mode == "--quick" || (quickVariable && std::string(quickVariable) == "1");
    if (mode == "--camera-cost") {
        // What a live camera costs, with any further builds given measured beside it.
        printWakeProbe(std::filesystem::read_symlink("/proc/self/exe"));
        printCameraCost(false, std::vector<std::string>(argv + 2, argv + argc));
        return 0;
    }
#ifdef EDGEINK_LOOP_LIMIT
    if (mode == "--pass-cost") {
        const bool quickPass = argc > 2 && std::string(argv[2]) == "--quick";
        std::vector<std::pair<std::string, std::string>> builds{{"edgeInk", EDGEINK_PROGRAM}};
        for (int i = quickPass ? 3 : 2; i < argc; ++i)
            builds.push_back({argv[i], argv[i]});
        DeviceInterface device;
        const int workers = static_cast<int>(device.getDevice(0).getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>());
        printLoadAverage("at start");
        printPassCostSection({EDGEINK_LOOP_LIMIT, OPENCL_FAULTS_LIBRARY, TEST_CAMERA_LIBRARY, "src", workers},
                             builds, quickPass);
        printLoadAverage("at end");
        return 0;
    }
#endif
    if (mode == "--pipeline") {
        // The program beside the pipeline a user would run instead.
        printLoadAverage("at start");
        printPipeline(argc > 2 && std::string(argv[2]) == "--quick");
        printLoadAverage("at end");
        return 0;
    }
    if (mode == "--program") {
        // Only the program's rows, with any further builds given measured beside it.
        const std::vector<std::string> compared(argv + 2, argv + argc);
        printProgram(measureProgram(false, compared));
        return 0;
    }

    DeviceInterface device;
    ChainBenchmark benchmark(device);
    printMachine(device, benchmark);
    printStartup(quick ? 1 : 3, quick ? 2 : 9);
    std::fflush(stdout);

    std::vector<SizeFigures> all;
    for (const FrameSize size : frameSizes) {
        const bool small = size.width * size.height <= 1280 * 720;
        const int frames = quick ? 40 : (small ? 300 : 200);
        all.push_back(benchmark.measure(size.width, size.height, quick ? 5 : 20, frames));
        printSize(all.back());
        std::fflush(stdout);
    }
    const std::vector<ProgramFigures> program = measureProgram(quick, {});
    if (!program.empty())
        printProgram(program);
    printWakeProbe(std::filesystem::read_symlink("/proc/self/exe"));
    printCameraCost(quick, {});
    printPipeline(quick);
    printCamera(quick);
    printMemory(measureMemory(std::filesystem::read_symlink("/proc/self/exe"), 100,
                              quick ? 1000 : 10000));
    printSummary(all, program);
    printLoadAverage("at end");
    return 0;
}

} // namespace

// A helper that cannot start a process, a screen or a folder throws: the stack unwinds, so that
// the processes, screens and folders made so far are cleared away.
int main(int argc, char** argv)
{
    try {
        return benchmark(argc, argv);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "benchmark: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
