// The pipeline benchmark: the in-process rows on Google Benchmark (the chain beside its floor, the
// kernels that only move their bytes, OpenCV three ways and the memory copies, per frame size), and
// the rows of processes (the real program under X servers of its own, on a still picture and with
// the test camera, a GStreamer pipeline for the same four views, start-up, memory and what PoCL's
// workers cost), each row a benchmark of its own, so that the library's flags choose, repeat,
// interleave and write them all.
//
// Run from the repository root (the kernel files are read from src/); it needs no display, the
// processes have X servers of their own. Rows are named part/.../WxH: --benchmark_filter picks them
// by name; --quick measures every row once and briefly.
#include "ProgramUnderX.h"
#include "Rows.h"

#include <CL/opencl.hpp>
#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const usage =
    "usage: pipelineBench [--quick] [--benchmark_filter=REGEX] [--benchmark_repetitions=N]\n"
    "                     [--benchmark_enable_random_interleaving=true] [--benchmark_out=FILE]\n"
    "                     [--benchmark_list_tests] [other --benchmark_... flags of Google Benchmark]\n"
    "  rows are named part/.../WxH (chain/640x480, program/edgeInk/all/1920x1080, camera/YUYV/2cores/...);\n"
    "  --quick: every row chosen once and briefly, a check that it runs\n";

std::string cpuModel()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("model name", 0) == 0)
            return line.substr(line.find(':') + 2);
    return "unknown";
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

std::string openclDevice()
{
    std::vector<cl::Platform> platforms;
    cl::Platform::get(&platforms);
    for (cl::Platform& platform : platforms) {
        std::vector<cl::Device> devices;
        if (platform.getDevices(CL_DEVICE_TYPE_ALL, &devices) == CL_SUCCESS && !devices.empty())
            return devices.front().getInfo<CL_DEVICE_NAME>() + " (" + devices.front().getInfo<CL_DEVICE_VERSION>() +
                   ", driver " + devices.front().getInfo<CL_DRIVER_VERSION>() + "), " +
                   std::to_string(devices.front().getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>()) + " compute units";
    }
    return "none";
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Takes the section's words out of the command line; the library's flags stay for it.
BenchOptions sectionWords(int& argc, char** argv)
{
    BenchOptions options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--quick")
            options.quick = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return options;
}

int benchmarkMain(int argc, char** argv)
{
    setBenchOptions(sectionWords(argc, argv));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        std::fputs(usage, stderr);
        return 2;
    }
    benchmark::AddCustomContext("machine", cpuModel());
    benchmark::AddCustomContext("OpenCL device", openclDevice());
    benchmark::AddCustomContext("OpenCV", std::string(CV_VERSION) + ", thread pool " + opencvThreadPool() + " with " +
                                              std::to_string(cv::getNumThreads()) + " threads");
    benchmark::AddCustomContext("load average at start", loadAverage());
    registerChainRows();
    registerProgramRows();
    registerPassCostRows();
    registerCameraRows();
    registerPipelineRows();
    registerBackendRows();
    registerProbeRows();
    checkChainResults();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    releaseChainRows();
    std::printf("load average at end: %s\n", loadAverage().c_str());
    return 0;
}

} // namespace

const BenchTools& benchTools()
{
    static const BenchTools tools{EDGEINK_PROGRAM, EDGEINK_PROGRAM_COPY, EDGEINK_LOOP_LIMIT, OPENCL_FAULTS_LIBRARY,
                                  TEST_CAMERA_LIBRARY, PIPELINE_PROBE, "src"};
    return tools;
}

// A helper that cannot start a process, a screen or a folder throws: the stack unwinds, so that
// the processes, screens and folders made so far are cleared away.
int main(int argc, char** argv)
{
    try {
        return benchmarkMain(argc, argv);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "benchmark: %s\n", error.what());
        return 1;
    }
}
