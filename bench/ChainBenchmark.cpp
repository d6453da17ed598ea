#include "ChainSettings.h"
#include "ChainBenchmark.h"

#include "FilterChain.h"
#include "SyntheticFrames.h"

#include <opencv2/core/ocl.hpp>
#include <opencv2/core/utility.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

using namespace chainSettings;

namespace {

// Kernels with the signatures (and the Sobel kernel's required group size) of the real ones and
// nothing in them: a chain of these costs what the host sequence alone costs.
const char* const emptyKernels =
    "__kernel void grey(__global const uchar* colour, __global uchar* grey, uint width,\n"
    "                   uint height) {}\n"
    "__kernel __attribute__((reqd_work_group_size(10, 10, 1)))\n"
    "void sobel(__global const uchar* grey, __global uchar* edge, uint width, uint height,\n"
    "           float parameter, __local uchar* tile) {}\n"
    "__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,\n"
    "                           uint height, float parameter) {}\n";

// Kernels with the same signatures and launch shapes that only move their bytes, one work-item
// per pixel: each reads every byte its real counterpart reads once and writes every byte it
// writes, with no arithmetic beyond an exclusive or. What a chain of these costs beyond the floor
// is the price of moving the images through kernels on the device.
const char* const movingKernels =
    "__kernel void grey(__global const uchar* colour, __global uchar* grey, uint width,\n"
    "                   uint height)\n"
    "{\n"
    "    const uint x = get_global_id(0), y = get_global_id(1);\n"
    "    if (x < width && y < height) {\n"
    "        const uint pixel = y * width + x;\n"
    "        grey[pixel] = colour[3 * pixel] ^ colour[3 * pixel + 1] ^ colour[3 * pixel + 2];\n"
    "    }\n"
    "}\n"
    "__kernel __attribute__((reqd_work_group_size(10, 10, 1)))\n"
    "void sobel(__global const uchar* grey, __global uchar* edge, uint width, uint height,\n"
    "           float parameter, __local uchar* tile)\n"
    "{\n"
    "    const int localX = get_local_id(0), localY = get_local_id(1);\n"
    "    const int x = get_group_id(0) * 8 + localX - 1, y = get_group_id(1) * 8 + localY - 1;\n"
    "    if (localX >= 1 && localX <= 8 && localY >= 1 && localY <= 8 && x < (int)width &&\n"
    "        y < (int)height)\n"
    "        edge[y * width + x] = grey[y * width + x];\n"
    "}\n"
    "__kernel void effectFilter(__global uchar* image, __global const uchar* edge, uint width,\n"
    "                           uint height, float parameter)\n"
    "{\n"
    "    const uint x = get_global_id(0), y = get_global_id(1);\n"
    "    if (x < width && y < height) {\n"
    "        const uint pixel = y * width + x;\n"
    "        const uchar strength = edge[pixel];\n"
    "        for (uint channel = 0; channel < 3; ++channel)\n"
    "            image[3 * pixel + channel] ^= strength;\n"
    "    }\n"
    "}\n";

const KernelSource kernelFiles{greyKernelFile, effectKernelFile, true};
const KernelSource emptyKernelText{emptyKernels, emptyKernels, false};
const KernelSource movingKernelText{movingKernels, movingKernels, false};

constexpr int distinctFrames = 4;

std::vector<cv::Mat> framesOf(int width, int height)
{
    std::vector<cv::Mat> frames;
    for (int index = 0; index < distinctFrames; ++index)
        frames.push_back(syntheticFrame(width, height, index));
    return frames;
}

template <typename Set>
void runChain(Set& filters, const cv::Mat& frame, ResultImages& results)
{
    FilterChain{filters.grey, filters.sobel, filters.effect}.run(
        frame, results.converted, results.edge, results.effect, frame.cols, frame.rows);
}

std::array<StageTimes, 3> runSplit(TimedFilters& filters, const cv::Mat& frame,
                                   ResultImages& results)
{
    const cl_uint w = frame.cols, h = frame.rows;
    return {filters.grey.applyTimed(frame.data, results.converted.data, w, h),
            filters.sobel.applyTimed(results.converted.data, results.edge.data, w, h,
                                     FilterChain::edgeParameter),
            filters.effect.applyTimed(frame.data, results.edge.data, results.effect.data, w, h,
                                      FilterChain::effectParameter)};
}

[[noreturn]] void fail(const std::string& what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark: %s\n", what.c_str());
    std::exit(EXIT_FAILURE);
}

void bindTransparentApi(DeviceInterface& device)
{
    cl::Device& chosen = device.getDevice(0);
    // CL_DEVICE_PLATFORM gives a cl_platform_id in older C++ headers and a cl::Platform in newer
    // ones; either makes the cl::Platform.
    const cl::Platform platform(chosen.getInfo<CL_DEVICE_PLATFORM>());
    const std::string platformName = platform.getInfo<CL_PLATFORM_NAME>();
    cv::ocl::OpenCLExecutionContext::create(platformName, platform(), device.getContext()(), chosen())
        .bind();
    cv::ocl::setUseOpenCL(true);
    if (!cv::ocl::useOpenCL())
        fail("OpenCV's transparent API cannot use the chain's OpenCL device");
}

// A row's samples split by stage: [stage][upload, kernel, download].
using StageSamples = std::array<std::array<std::vector<double>, 3>, 3>;

double record(StageSamples& samples, const std::array<StageTimes, 3>& split)
{
    double total = 0;
    for (std::size_t stage = 0; stage < split.size(); ++stage) {
        samples[stage][0].push_back(split[stage].upload);
        samples[stage][1].push_back(split[stage].kernel);
        samples[stage][2].push_back(split[stage].download);
        total += split[stage].upload + split[stage].kernel + split[stage].download;
    }
    return total;
}

std::array<StageTimes, 3> mediansOf(const StageSamples& samples)
{
    std::array<StageTimes, 3> medians;
    for (std::size_t stage = 0; stage < samples.size(); ++stage)
        medians[stage] = StageTimes{median(samples[stage][0]), median(samples[stage][1]),
                                    median(samples[stage][2])};
    return medians;
}

// One row of the interleaved loop: a run of its variant that returns its own time in ms.
struct Row {
    std::function<double(const cv::Mat&)> run;
    Spread* figure; // where its spread goes; null for the split copies, which keep their own
    std::vector<double> samples;
};

// The bytes of a chain run, for the memory copies.
struct CopyBuffers {
    explicit CopyBuffers(std::size_t bytes) : source(bytes, 1), target(bytes, 0) {}
    void copy(std::size_t from, std::size_t to)
    {
        std::memcpy(target.data() + from, source.data() + from, to - from);
    }
    std::vector<unsigned char> source, target;
};

} // namespace

ChainBenchmark::ChainBenchmark(DeviceInterface& device)
    : chain(device, kernelFiles),
      chainCopying(device, kernelFiles),
      floor(device, emptyKernelText),
      floorCopying(device, emptyKernelText),
      moving(device, movingKernelText),
      timedChain(device, kernelFiles),
      timedFloor(device, emptyKernelText)
{
    bindTransparentApi(device);
}

std::string ChainBenchmark::transparentDevice() const
{
    const cv::ocl::Device& device = cv::ocl::Device::getDefault();
    return device.name() + " (" + device.version() + ")";
}

// Once per size, before the loop: the stripes give the plain calls' bytes exactly, the floor's
// kernels really do nothing, and how far the transparent API and the chain are from the plain
// calls' bytes.
void ChainBenchmark::check(const cv::Mat& frame, SizeFigures& figures)
{
    const int w = frame.cols, h = frame.rows;
    ResultImages plain(w, h), striped(w, h), transparent(w, h), real(w, h), empty(w, h);
    opencv.run(frame, plain);
    opencv.runInStripes(frame, striped, stripes);
    const ResultDifference stripeDifference = differenceOf(plain, striped);
    if (stripeDifference.total() != 0)
        fail("OpenCV in stripes differs from the plain calls at " + std::to_string(w) + " x " +
             std::to_string(h) + " in " + std::to_string(stripeDifference.total()) + " bytes");
    opencv.runTransparent(frame, transparent);
    figures.transparentAgainstPlain = differenceOf(plain, transparent);

    runChain(chain, frame, real);
    figures.chainAgainstPlain = differenceOf(plain, real);
    // The empty effect kernel leaves the colour frame as it was uploaded into its buffer.
    empty.effect.setTo(0);
    runChain(floor, frame, empty);
    if (bytesDiffering(empty.effect, frame) != 0 || bytesDiffering(real.effect, frame) == 0)
        fail("the floor's kernels are not empty, or the chain's effect did nothing");
}

SizeFigures ChainBenchmark::measure(int width, int height, int warmUpFrames, int frames)
{
    const std::vector<cv::Mat> images = framesOf(width, height);
    cv::Mat colour = images[0].clone();
    ResultImages results(width, height);
    SizeFigures figures;
    figures.width = width;
    figures.height = height;
    figures.frames = frames;
    check(images[0], figures);

    const int threads = cv::getNumThreads();
    const std::size_t copyBytes = bytesMovedPerPixel * width * height;
    CopyBuffers copies(copyBytes);
    StageSamples chainSplit, floorSplit;
    std::array<std::vector<double>, 3> opencvStages;
    const auto timed = [](auto&& f) { return [f](const cv::Mat& frame) { return millisecondsOf([&] { f(frame); }); }; };
    std::vector<Row> rows{
        {timed([&](const cv::Mat& frame) { runChain(chain, frame, results); }), &figures.chain, {}},
        {timed([&](const cv::Mat& frame) { runChain(chainCopying, frame, results); }), &figures.chainCopying, {}},
        {timed([&](const cv::Mat& frame) { runChain(floor, frame, results); }), &figures.floor, {}},
        {timed([&](const cv::Mat& frame) { runChain(floorCopying, frame, results); }), &figures.floorCopying, {}},
        {timed([&](const cv::Mat& frame) { runChain(moving, frame, results); }), &figures.moving, {}},
        {[&](const cv::Mat& frame) { return record(chainSplit, runSplit(timedChain, frame, results)); },
         nullptr, {}},
        {[&](const cv::Mat& frame) { return record(floorSplit, runSplit(timedFloor, frame, results)); },
         nullptr, {}},
        {[&](const cv::Mat& frame) {
             OpenCvChain::Times stages;
             const double time = millisecondsOf([&] { stages = opencv.run(frame, results); });
             opencvStages[0].push_back(stages.grey);
             opencvStages[1].push_back(stages.sobel);
             opencvStages[2].push_back(stages.effect);
             return time;
         },
         &figures.opencvPlain, {}},
        {[&](const cv::Mat& frame) {
             cv::setNumThreads(1);
             const double time = millisecondsOf([&] { opencv.run(frame, results); });
             cv::setNumThreads(threads);
             // Wakes the thread pool again outside the clock, so that the next row does not pay.
             cv::parallel_for_(cv::Range(0, threads), [](const cv::Range&) {});
             return time;
         },
         &figures.opencvOneThread, {}},
        {timed([&](const cv::Mat& frame) { opencv.runInStripes(frame, results, stripes); }),
         &figures.opencvStripes, {}},
        {timed([&](const cv::Mat& frame) { opencv.runTransparent(frame, results); }),
         &figures.opencvTransparent, {}},
        {timed([&](const cv::Mat&) { copies.copy(0, copyBytes); }), &figures.copyOneThread, {}},
        {timed([&](const cv::Mat&) {
             cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
                 copies.copy(range.start * copyBytes / stripes, range.end * copyBytes / stripes);
             });
         }),
         &figures.copyAllThreads, {}},
    };

    for (int frame = 0; frame < warmUpFrames + frames; ++frame) {
        if (frame == warmUpFrames) {
            for (Row& row : rows)
                row.samples.clear();
            for (auto* split : {&chainSplit, &floorSplit})
                for (auto& stage : *split)
                    for (auto& part : stage)
                        part.clear();
            for (auto& stage : opencvStages)
                stage.clear();
        }
        // The frame comes into the same memory every time, as the program's frame does: buffers
        // over that memory are made once.
        images[frame % distinctFrames].copyTo(colour);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            Row& row = rows[(frame + i) % rows.size()];
            row.samples.push_back(row.run(colour));
        }
    }

    for (const Row& row : rows)
        if (row.figure)
            *row.figure = spreadOf(row.samples);
    figures.chainStages = mediansOf(chainSplit);
    figures.floorStages = mediansOf(floorSplit);
    figures.opencvStages = OpenCvChain::Times{median(opencvStages[0]), median(opencvStages[1]),
                                              median(opencvStages[2])};
    return figures;
}
