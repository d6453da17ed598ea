#include "ChainBenchmark.h"

#include "CheckCall.h"
#include "FilterChain.h"
#include "SyntheticFrames.h"
#include "Timing.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace {

const char* const emptyKernels =
    "__kernel void empty(void) {}\n"
    "__kernel __attribute__((reqd_work_group_size(10, 10, 1))) void emptyTiled(void) {}\n";

constexpr int distinctFrames = 4;

std::vector<cv::Mat> framesOf(int width, int height)
{
    std::vector<cv::Mat> frames;
    for (int index = 0; index < distinctFrames; ++index)
        frames.push_back(syntheticFrame(width, height, index));
    return frames;
}

double launchAndFinish(DeviceInterface& device, ProgramInterface& program,
                       const cl::NDRange& global, const cl::NDRange& local)
{
    return millisecondsOf([&] {
        CHECK_CALL(device.getQueue().enqueueNDRangeKernel(program.getKernel(), cl::NullRange, global, local));
        CHECK_CALL(device.getQueue().finish());
    });
}

// The frames of one size and the host images every variant writes into.
struct FrameSet {
    FrameSet(int width, int height)
        : frames(framesOf(width, height)),
          converted(height, width, CV_8UC1),
          edge(height, width, CV_8UC1),
          effect(height, width, CV_8UC3)
    {
    }
    std::vector<cv::Mat> frames;
    cv::Mat converted, edge, effect;
};

} // namespace

ChainBenchmark::ChainBenchmark(DeviceInterface& device)
    : device(device),
      grey(device, "src/greyImageFilters.cl", "grey", 3, 1, true),
      sobel(device, "src/greyImageFilters.cl", "sobel", 1, 1, true),
      effect(device, "src/effectFilter.cl", "effectFilter", 3, 1, 3, true),
      timedGrey(device, "src/greyImageFilters.cl", "grey", 3, 1, true),
      timedSobel(device, "src/greyImageFilters.cl", "sobel", 1, 1, true),
      timedEffect(device, "src/effectFilter.cl", "effectFilter", 3, 1, 3, true),
      emptyKernel(device, emptyKernels, "empty", false),
      emptyTiledKernel(device, emptyKernels, "emptyTiled", false)
{
}

SizeFigures ChainBenchmark::measure(int width, int height, int warmUpFrames, int frames)
{
    const cl_uint w = width, h = height;
    FrameSet images(width, height);
    const FilterChain chain{grey, sobel, effect};
    const std::size_t floorBytes = bytesMovedPerPixel * w * h;
    std::vector<unsigned char> floorSource(floorBytes, 1), floorTarget(floorBytes, 0);

    std::vector<double> chainTimes, cpuTimes, floorTimes, emptyTimes, emptyTiledTimes;
    std::array<std::array<std::vector<double>, 3>, 3> stageTimes; // [stage][upload|kernel|download]
    std::array<std::vector<double>, 3> cpuStageTimes;
    for (int frame = 0; frame < warmUpFrames + frames; ++frame) {
        const cv::Mat& colour = images.frames[frame % distinctFrames];
        const double chainTime = millisecondsOf([&] {
            chain.run(colour, images.converted, images.edge, images.effect, w, h);
        });
        const std::array<StageTimes, 3> split{
            timedGrey.applyTimed(colour.data, images.converted.data, w, h),
            timedSobel.applyTimed(images.converted.data, images.edge.data, w, h,
                                  FilterChain::edgeParameter),
            timedEffect.applyTimed(colour.data, images.edge.data, images.effect.data, w, h,
                                   FilterChain::effectParameter)};
        const double emptyTime = launchAndFinish(device, emptyKernel, cl::NDRange(w, h), cl::NullRange);
        const double emptyTiledTime = launchAndFinish(
            device, emptyTiledKernel, SobelFilter::globalRangeFor(w, h),
            cl::NDRange(SobelFilter::groupSide, SobelFilter::groupSide));
        CpuChain::Times cpu;
        const double cpuTime = millisecondsOf([&] {
            cpu = cpuChain.run(colour, images.converted, images.edge, images.effect,
                               FilterChain::edgeParameter, FilterChain::effectParameter);
        });
        const double floorTime = millisecondsOf(
            [&] { std::memcpy(floorTarget.data(), floorSource.data(), floorBytes); });
        if (frame < warmUpFrames)
            continue;
        chainTimes.push_back(chainTime);
        for (std::size_t stage = 0; stage < split.size(); ++stage) {
            stageTimes[stage][0].push_back(split[stage].upload);
            stageTimes[stage][1].push_back(split[stage].kernel);
            stageTimes[stage][2].push_back(split[stage].download);
        }
        emptyTimes.push_back(emptyTime);
        emptyTiledTimes.push_back(emptyTiledTime);
        cpuStageTimes[0].push_back(cpu.grey);
        cpuStageTimes[1].push_back(cpu.sobel);
        cpuStageTimes[2].push_back(cpu.effect);
        cpuTimes.push_back(cpuTime);
        floorTimes.push_back(floorTime);
    }

    SizeFigures figures;
    figures.width = width;
    figures.height = height;
    figures.frames = frames;
    figures.chain = median(chainTimes);
    for (std::size_t stage = 0; stage < stageTimes.size(); ++stage)
        figures.stages[stage] = StageTimes{median(stageTimes[stage][0]),
                                           median(stageTimes[stage][1]),
                                           median(stageTimes[stage][2])};
    figures.emptyLaunch = median(emptyTimes);
    figures.emptyTiledLaunch = median(emptyTiledTimes);
    figures.cpu = CpuChain::Times{median(cpuStageTimes[0]), median(cpuStageTimes[1]),
                                  median(cpuStageTimes[2])};
    figures.cpuTotal = median(cpuTimes);
    figures.floor = median(floorTimes);
    return figures;
}

MemoryFigures ChainBenchmark::memoryGrowth(int width, int height, int firstFrames, int totalFrames)
{
    FrameSet images(width, height);
    const FilterChain chain{grey, sobel, effect};
    MemoryFigures figures;
    figures.firstFrames = firstFrames;
    figures.totalFrames = totalFrames;
    for (int frame = 0; frame < totalFrames; ++frame) {
        chain.run(images.frames[frame % distinctFrames], images.converted, images.edge,
                  images.effect, width, height);
        if (frame + 1 == firstFrames)
            figures.afterFirstKiB = residentKiB();
    }
    figures.afterTotalKiB = residentKiB();
    return figures;
}

long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}
