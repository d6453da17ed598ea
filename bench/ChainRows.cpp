// The in-process rows: per frame size, the real filter chain on the chosen OpenCL device beside the
// same host calls with empty kernels (the floor of any kernels in this host sequence) and with
// kernels that only move their bytes, each with the buffers over the images and with buffers of
// the device's own; each stage of the real filters alone; OpenCV three ways (plain calls, the same
// calls in row stripes over its thread pool, its transparent API on the same OpenCL device); plain
// memory copies of the bytes the chain moves.
#include "ChainSettings.h"
#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "FrameSizes.h"
#include "ImageFilter.h"
#include "Milliseconds.h"
#include "OpenCvChain.h"
#include "Rows.h"
#include "SobelFilter.h"
#include "SyntheticFrames.h"

#include <opencv2/core/ocl.hpp>
#include <opencv2/core/utility.hpp>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace chainSettings;

namespace {

// Where a chain's three kernels come from: the program's kernel files, or program text.
struct KernelSource {
    std::string grey;   // holds the kernels "grey" and "sobel"
    std::string effect; // holds the kernel "effectFilter"
    bool fromFile;
};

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

// The three filters of one chain, constructed as the program constructs its own.
template <typename Grey, typename Sobel, typename Effect>
struct FilterSet {
    FilterSet(DeviceInterface& device, const KernelSource& source)
        : grey(device, source.grey, greyKernel, colourPixelBytes, greyPixelBytes, source.fromFile),
          sobel(device, source.grey, sobelKernel, greyPixelBytes, greyPixelBytes, source.fromFile),
          effect(device, source.effect, effectKernel, colourPixelBytes, greyPixelBytes, colourPixelBytes,
                 source.fromFile)
    {
    }
    void run(const cv::Mat& frame, ResultImages& results)
    {
        FilterChain{grey, sobel, effect}.run(frame, results.converted, results.edge, results.effect, frame.cols,
                                             frame.rows);
    }
    Grey grey;
    Sobel sobel;
    Effect effect;
};

// The same filter with buffers of the device's own, as on a device that does not share the host's
// memory: every transfer copies. The program's filters before their buffers lay over the images.
template <typename Filter>
struct CopyingFilter : Filter {
    template <typename... Arguments>
    explicit CopyingFilter(Arguments&&... arguments) : Filter(std::forward<Arguments>(arguments)...)
    {
        this->buffersOverHostMemory = false;
    }
};

using Filters = FilterSet<ImageFilter, SobelFilter, EffectFilter>;
using CopyingFilters =
    FilterSet<CopyingFilter<ImageFilter>, CopyingFilter<SobelFilter>, CopyingFilter<EffectFilter>>;

// Host bytes the chain moves per pixel: grey 3 up, 1 down; Sobel 1 up, 1 down; effect 3 + 1 up,
// 3 down.
constexpr int bytesMovedPerPixel = 13;
// Row stripes for OpenCV's stripes and the copies over all threads.
constexpr int stripes = 30;
constexpr int distinctFrames = 4;

void bindTransparentApi(DeviceInterface& device)
{
    cl::Device& chosen = device.getDevice(0);
    // CL_DEVICE_PLATFORM gives a cl_platform_id in older C++ headers and a cl::Platform in newer
    // ones; either makes the cl::Platform.
    const cl::Platform platform(chosen.getInfo<CL_DEVICE_PLATFORM>());
    const std::string platformName = platform.getInfo<CL_PLATFORM_NAME>();
    cv::ocl::OpenCLExecutionContext::create(platformName, platform(), device.getContext()(), chosen()).bind();
    cv::ocl::setUseOpenCL(true);
    if (!cv::ocl::useOpenCL())
        throw std::runtime_error("OpenCV's transparent API cannot use the chain's OpenCL device");
}

// Everything the rows share: the device, every variant's filters, OpenCV's chain and the frames.
struct ChainFixture {
    ChainFixture()
        : chain(device, kernelFiles),
          chainCopying(device, kernelFiles),
          floor(device, emptyKernelText),
          floorCopying(device, emptyKernelText),
          moving(device, movingKernelText)
    {
        bindTransparentApi(device);
    }

    const std::vector<cv::Mat>& framesOf(FrameSize size)
    {
        std::vector<cv::Mat>& made = frames[sizeName(size.width, size.height)];
        for (int index = static_cast<int>(made.size()); index < distinctFrames; ++index)
            made.push_back(syntheticFrame(size.width, size.height, index));
        return made;
    }

    DeviceInterface device;
    Filters chain;
    CopyingFilters chainCopying;
    Filters floor;
    CopyingFilters floorCopying;
    Filters moving;
    OpenCvChain opencv;
    std::map<std::string, std::vector<cv::Mat>> frames;
};

std::unique_ptr<ChainFixture> shared;

ChainFixture& fixture()
{
    if (!shared)
        shared = std::make_unique<ChainFixture>();
    return *shared;
}

// One run of a row on the frame, into the results; it may pause the clock for what it does beside.
using ChainRun = std::function<void(benchmark::State&, const cv::Mat&, ResultImages&)>;

// A row over one frame size. The frame comes into the same memory every run, as the program's
// frame does (buffers over that memory are made once), outside the clock.
void registerRow(const std::string& row, FrameSize size, const ChainRun& run)
{
    const std::string name = row + "/" + sizeName(size.width, size.height);
    benchmark::RegisterBenchmark(name.c_str(), [size, run](benchmark::State& state) {
        const std::vector<cv::Mat>& frames = fixture().framesOf(size);
        cv::Mat colour = frames[0].clone();
        ResultImages results(size.width, size.height);
        long index = 0;
        for (auto _ : state) {
            state.PauseTiming();
            frames[index++ % distinctFrames].copyTo(colour);
            state.ResumeTiming();
            run(state, colour, results);
        }
        state.SetBytesProcessed(state.iterations() * bytesMovedPerPixel * size.width * size.height);
    })->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(benchOptions().quick ? 0.02 : 0.5);
}

template <typename Set>
ChainRun chainOf(Set ChainFixture::*filters)
{
    return [filters](benchmark::State&, const cv::Mat& frame, ResultImages& results) {
        (fixture().*filters).run(frame, results);
    };
}

// Adds one run's stage times to the row's counters, which the library divides by the runs.
void addStageTimes(benchmark::State& state, double grey, double sobel, double effect)
{
    for (const auto& [stage, ms] : {std::pair{"grey_ms", grey}, {"sobel_ms", sobel}, {"effect_ms", effect}}) {
        benchmark::Counter& counter = state.counters[stage];
        counter.value += ms;
        counter.flags = benchmark::Counter::kAvgIterations;
    }
}

// Each of the real filters' apply calls on its own clock: the stage's upload, kernel and download.
ChainRun stagesOf(Filters ChainFixture::*filters)
{
    return [filters](benchmark::State& state, const cv::Mat& frame, ResultImages& results) {
        Filters& set = fixture().*filters;
        const cl_uint w = frame.cols, h = frame.rows;
        const double grey = millisecondsOf([&] { set.grey.apply(frame.data, results.converted.data, w, h); });
        const double sobel = millisecondsOf([&] {
            set.sobel.apply(results.converted.data, results.edge.data, w, h, FilterChain::edgeParameter);
        });
        const double effect = millisecondsOf([&] {
            set.effect.apply(frame.data, results.edge.data, results.effect.data, w, h, FilterChain::effectParameter);
        });
        addStageTimes(state, grey, sobel, effect);
    };
}

// The bytes of a chain run, for the memory copies.
struct CopyBuffers {
    explicit CopyBuffers(std::size_t bytes) : source(bytes, 1), target(bytes, 0) {}
    void copy(std::size_t from, std::size_t to) { std::memcpy(target.data() + from, source.data() + from, to - from); }
    std::vector<unsigned char> source, target;
};

ChainRun copies(bool allThreads)
{
    auto buffers = std::make_shared<CopyBuffers>(0);
    return [buffers, allThreads](benchmark::State&, const cv::Mat& frame, ResultImages&) {
        const std::size_t bytes = static_cast<std::size_t>(bytesMovedPerPixel) * frame.cols * frame.rows;
        if (buffers->source.size() != bytes)
            *buffers = CopyBuffers(bytes);
        if (!allThreads)
            return buffers->copy(0, bytes);
        cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range& range) {
            buffers->copy(range.start * bytes / stripes, range.end * bytes / stripes);
        });
    };
}

void opencvPlain(benchmark::State& state, const cv::Mat& frame, ResultImages& results)
{
    const OpenCvChain::Times stages = fixture().opencv.run(frame, results);
    addStageTimes(state, stages.grey, stages.sobel, stages.effect);
}

void opencvOneThread(benchmark::State& state, const cv::Mat& frame, ResultImages& results)
{
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    fixture().opencv.run(frame, results);
    state.PauseTiming();
    cv::setNumThreads(threads);
    // Wakes the thread pool again outside the clock, so that the next row does not pay.
    cv::parallel_for_(cv::Range(0, threads), [](const cv::Range&) {});
    state.ResumeTiming();
}

std::string differenceText(const ResultDifference& d)
{
    return std::to_string(d.total()) + " bytes (grey " + std::to_string(d.converted) + ", edge " +
           std::to_string(d.edge) + ", effect " + std::to_string(d.effect) + ")";
}

} // namespace

void registerChainRows()
{
    for (const FrameSize size : frameSizes) {
        registerRow("chain", size, chainOf(&ChainFixture::chain));
        registerRow("chain_copies", size, chainOf(&ChainFixture::chainCopying));
        registerRow("floor", size, chainOf(&ChainFixture::floor));
        registerRow("floor_copies", size, chainOf(&ChainFixture::floorCopying));
        registerRow("moving", size, chainOf(&ChainFixture::moving));
        registerRow("stages/chain", size, stagesOf(&ChainFixture::chain));
        registerRow("stages/floor", size, stagesOf(&ChainFixture::floor));
        registerRow("opencv", size, opencvPlain);
        registerRow("opencv_1t", size, opencvOneThread);
        registerRow("stripes", size, [](benchmark::State&, const cv::Mat& frame, ResultImages& results) {
            fixture().opencv.runInStripes(frame, results, stripes);
        });
        registerRow("umat", size, [](benchmark::State&, const cv::Mat& frame, ResultImages& results) {
            fixture().opencv.runTransparent(frame, results);
        });
        registerRow("memcpy_1t", size, copies(false));
        registerRow("memcpy_all", size, copies(true));
    }
}

// Once per size, before anything is timed: the stripes give the plain calls' bytes exactly, the
// floor's kernels really do nothing and the chain's effect does something; how far the transparent
// API and the chain are from the plain calls' bytes goes into the run's context.
void checkChainResults()
{
    ChainFixture& f = fixture();
    for (const FrameSize size : frameSizes) {
        const cv::Mat& frame = f.framesOf(size)[0];
        const int w = size.width, h = size.height;
        const std::string name = sizeName(w, h);
        ResultImages plain(w, h), striped(w, h), transparent(w, h), real(w, h), empty(w, h);
        f.opencv.run(frame, plain);
        f.opencv.runInStripes(frame, striped, stripes);
        const ResultDifference stripeDifference = differenceOf(plain, striped);
        if (stripeDifference.total() != 0)
            throw std::runtime_error("OpenCV in stripes differs from the plain calls at " + name + " in " +
                                     differenceText(stripeDifference));
        f.opencv.runTransparent(frame, transparent);
        // PoCL builds a kernel for its launch shape at its first launch: every variant runs once.
        f.chainCopying.run(frame, real);
        f.floorCopying.run(frame, real);
        f.moving.run(frame, real);
        f.chain.run(frame, real);
        // The empty effect kernel leaves the colour frame as it was uploaded into its buffer.
        empty.effect.setTo(0);
        f.floor.run(frame, empty);
        if (bytesDiffering(empty.effect, frame) != 0 || bytesDiffering(real.effect, frame) == 0)
            throw std::runtime_error("the floor's kernels are not empty, or the chain's effect did nothing, at " +
                                     name);
        benchmark::AddCustomContext("checks " + name,
                                    "stripes bit-exact to the plain calls; floor kernels leave the frame untouched; "
                                    "transparent API differs from plain in " +
                                        differenceText(differenceOf(plain, transparent)) +
                                        "; chain differs from OpenCV plain in " +
                                        differenceText(differenceOf(plain, real)));
    }
}

void releaseChainRows()
{
    shared.reset();
}
