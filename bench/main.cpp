// The pipeline benchmark: per frame size, the real filter chain on the chosen OpenCL device
// beside OpenCV on the CPU and a plain memory copy of the bytes the chain moves; start-up time
// with PoCL's kernel cache cold and warm; resident memory over a long run.
//
// Run from the repository root (the kernel files are read from src/). "--quick" (or
// BENCH_QUICK=1) measures fewer frames.
#include "ChainBenchmark.h"
#include "StartupProbe.h"
#include "Timing.h"

#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct FrameSize {
    int width;
    int height;
};

// In growing pixel count, so that the filters' buffers grow from one size to the next.
const std::vector<FrameSize> frameSizes{{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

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

void printMachine(DeviceInterface& device)
{
    cl::Device& chosen = device.getDevice(0);
    std::printf("machine: %s, %u hardware threads\n", cpuModel().c_str(),
                std::thread::hardware_concurrency());
    std::printf("OpenCL device: %s (%s, driver %s), %u compute units\n",
                chosen.getInfo<CL_DEVICE_NAME>().c_str(), chosen.getInfo<CL_DEVICE_VERSION>().c_str(),
                chosen.getInfo<CL_DRIVER_VERSION>().c_str(),
                chosen.getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>());
    std::printf("OpenCV %s on the CPU with %d threads\n", CV_VERSION, cv::getNumThreads());
    printLoadAverage("at start");
}

void printStartup(int coldRuns, int warmRuns)
{
    const std::string executable = std::filesystem::read_symlink("/proc/self/exe");
    std::vector<double> cold, warm;
    std::string coldReport, warmReport;
    for (int run = 0; run < coldRuns; ++run) {
        char pattern[] = "/tmp/pocl-cache-cold-XXXXXX";
        const std::string cacheDirectory = mkdtemp(pattern);
        const StartupFigures first = measureStartup(executable, cacheDirectory);
        cold.push_back(first.milliseconds);
        coldReport = first.childReport;
        for (int again = 0; again < warmRuns / coldRuns; ++again) {
            const StartupFigures next = measureStartup(executable, cacheDirectory);
            warm.push_back(next.milliseconds);
            warmReport = next.childReport;
        }
        std::filesystem::remove_all(cacheDirectory);
    }
    std::printf("== start-up: process start to first result (device, three builds, first chain "
                "run at 640 x 480), median ==\n");
    std::printf("cold PoCL kernel cache (fresh POCL_CACHE_DIR): %8.1f ms over %zu runs   [last %s]\n",
                median(cold), cold.size(), coldReport.c_str());
    std::printf("warm PoCL kernel cache:                        %8.1f ms over %zu runs   [last %s]\n\n",
                median(warm), warm.size(), warmReport.c_str());
}

void printSize(const SizeFigures& f)
{
    const double pixels = static_cast<double>(f.width) * f.height;
    std::printf("== %d x %d (%.0f pixels), medians over %d frames after warm-up ==\n", f.width,
                f.height, pixels, f.frames);
    std::printf("%-34s %9s %12s %9s %9s\n", "stage [ms]", "upload", "kernel+wait", "download",
                "total");
    const char* names[] = {"grey", "sobel", "effect"};
    double sum = 0;
    for (std::size_t stage = 0; stage < f.stages.size(); ++stage) {
        const StageTimes& s = f.stages[stage];
        const double total = s.upload + s.kernel + s.download;
        sum += total;
        std::printf("%-34s %9.3f %12.3f %9.3f %9.3f\n", names[stage], s.upload, s.kernel,
                    s.download, total);
    }
    std::printf("%-34s %9s %12s %9s %9.3f\n", "sum of stage medians", "", "", "", sum);
    std::printf("%-34s %9.3f ms per frame, %.1f frames per second\n",
                "chain (real apply calls)", f.chain, 1000.0 / f.chain);
    std::printf("%-34s %9.3f ms (width x height range), %.3f ms (Sobel range, 10 x 10 groups)\n",
                "empty kernel, launch + finish", f.emptyLaunch, f.emptyTiledLaunch);
    std::printf("%-34s %9.3f ms (grey %.3f, sobel %.3f, effect %.3f)\n", "OpenCV CPU chain",
                f.cpuTotal, f.cpu.grey, f.cpu.sobel, f.cpu.effect);
    std::printf("%-34s %9.3f ms (%.1f MB, %.1f GB/s)\n", "floor: memcpy of 13 bytes per pixel",
                f.floor, ChainBenchmark::bytesMovedPerPixel * pixels / 1e6,
                ChainBenchmark::bytesMovedPerPixel * pixels / 1e6 / f.floor);
    std::printf("%-34s %9.2fx    chain / floor: %.2fx\n\n", "chain / OpenCV CPU",
                f.chain / f.cpuTotal, f.chain / f.floor);
}

void printSummary(const std::vector<SizeFigures>& all)
{
    std::printf("== summary [ms per frame] ==\n");
    std::printf("%-11s %9s %9s %8s %10s %9s %13s %12s\n", "size", "pixels", "chain", "fps",
                "opencv_cpu", "floor", "chain/opencv", "chain/floor");
    for (const SizeFigures& f : all)
        std::printf("%-11s %9d %9.3f %8.1f %10.3f %9.3f %13.2f %12.2f\n",
                    (std::to_string(f.width) + "x" + std::to_string(f.height)).c_str(),
                    f.width * f.height, f.chain, 1000.0 / f.chain, f.cpuTotal, f.floor,
                    f.chain / f.cpuTotal, f.chain / f.floor);
    std::printf("\n");
}

void printMemory(const MemoryFigures& m, int width, int height)
{
    std::printf("== resident memory (VmRSS) of the chain at %d x %d ==\n", width, height);
    std::printf("after %6d frames: %8ld KiB\n", m.firstFrames, m.afterFirstKiB);
    std::printf("after %6d frames: %8ld KiB\n", m.totalFrames, m.afterTotalKiB);
    std::printf("difference:          %+8ld KiB\n\n", m.afterTotalKiB - m.afterFirstKiB);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--startup-probe")
        return runStartupProbe();
    const char* quickVariable = std::getenv("BENCH_QUICK");
    const bool quick = mode == "--quick" || (quickVariable && std::string(quickVariable) == "1");
    const int scale = quick ? 4 : 1;

    DeviceInterface device;
    printMachine(device);
    printStartup(quick ? 1 : 3, quick ? 2 : 9);
    std::fflush(stdout);

    ChainBenchmark benchmark(device);
    std::vector<SizeFigures> all;
    for (const FrameSize size : frameSizes) {
        const int pixels = size.width * size.height;
        const int frames = std::max(40, static_cast<int>(300 * 640.0 * 480 / pixels)) / scale;
        all.push_back(benchmark.measure(size.width, size.height, 20 / scale, frames));
        printSize(all.back());
        std::fflush(stdout);
    }
    const FrameSize memorySize{1920, 1080};
    const MemoryFigures memory =
        benchmark.memoryGrowth(memorySize.width, memorySize.height, 100, quick ? 1000 : 10000);
    printMemory(memory, memorySize.width, memorySize.height);
    printSummary(all);
    printLoadAverage("at end");
    return 0;
}
