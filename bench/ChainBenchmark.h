#pragma once

#include "ChainSettings.h"
#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "ImageFilter.h"
#include "OpenCvChain.h"
#include "SobelFilter.h"
#include "TimedFilters.h"
#include "Timing.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

// Where a chain's three kernels come from: the program's kernel files, or program text.
struct KernelSource {
    std::string grey;   // holds the kernels "grey" and "sobel"
    std::string effect; // holds the kernel "effectFilter"
    bool fromFile;
};

// The three filters of one chain, constructed as the program constructs its own.
template <typename Grey, typename Sobel, typename Effect>
struct FilterSet {
    FilterSet(DeviceInterface& device, const KernelSource& source)
        : grey(device, source.grey, chainSettings::greyKernel, chainSettings::colourPixelBytes,
               chainSettings::greyPixelBytes, source.fromFile),
          sobel(device, source.grey, chainSettings::sobelKernel, chainSettings::greyPixelBytes,
                chainSettings::greyPixelBytes, source.fromFile),
          effect(device, source.effect, chainSettings::effectKernel,
                 chainSettings::colourPixelBytes, chainSettings::greyPixelBytes,
                 chainSettings::colourPixelBytes, source.fromFile)
    {
    }
    Grey grey;
    Sobel sobel;
    Effect effect;
};
// The same filter with buffers of the device's own, as on a device that does not share the
// host's memory: every transfer copies. The program's filters before their buffers lay over the
// images.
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
using TimedFilters = FilterSet<TimedImageFilter, TimedSobelFilter, TimedEffectFilter>;

// The figures of one frame size: every row's spread over the measured frames, in ms per frame.
struct SizeFigures {
    int width = 0;
    int height = 0;
    int frames = 0;
    Spread chain;             // the real filters' apply calls
    Spread chainCopying;      // the same with buffers of the device's own
    Spread floor;             // the same calls on filters whose kernels are empty
    Spread floorCopying;      // the same with buffers of the device's own
    Spread moving;            // the same calls on kernels that only move their bytes
    Spread opencvPlain;       // OpenCV's calls on whole images, with its own threads
    Spread opencvOneThread;   // the same with cv::setNumThreads(1)
    Spread opencvStripes;     // the same calls on row stripes over cv::parallel_for_
    Spread opencvTransparent; // the same calls on cv::UMat, upload and download included
    Spread copyOneThread;     // memcpy of the bytes the chain moves
    Spread copyAllThreads;    // the same memcpy in stripes over cv::parallel_for_
    std::array<StageTimes, 3> chainStages; // grey, sobel, effect: medians of the split copies
    std::array<StageTimes, 3> floorStages;
    OpenCvChain::Times opencvStages;       // medians of the plain calls' stages
    ResultDifference transparentAgainstPlain;
    ResultDifference chainAgainstPlain;
};

// One pass of the program's frame loop: the key poll (in which the windows paint), the chain
// and showing the four windows. Medians, ms.
struct PassSplit {
    double poll = 0;
    double chain = 0;
    double show = 0;
};

// The real filters (the chain as the program runs it), the same host calls with empty kernels,
// measurement copies of both that split each stage, OpenCV three ways and the memory copies, run
// interleaved frame by frame in an order rotated every frame, so that drift of the machine hits
// all of them alike.
class ChainBenchmark {
public:
    // Host bytes the chain moves per pixel: grey 3 up, 1 down; Sobel 1 up, 1 down; effect 3 + 1
    // up, 3 down.
    static constexpr std::size_t bytesMovedPerPixel = 13;
    static constexpr int stripes = 30;

    // Binds OpenCV's transparent API to the chain's own OpenCL context and device.
    explicit ChainBenchmark(DeviceInterface& device);

    // Checks the variants' results first; ends the process with a message where they are wrong.
    SizeFigures measure(int width, int height, int warmUpFrames, int frames);

    std::string transparentDevice() const;

private:
    void check(const cv::Mat& frame, SizeFigures& figures);

    Filters chain;
    CopyingFilters chainCopying;
    Filters floor;
    CopyingFilters floorCopying;
    Filters moving;
    TimedFilters timedChain;
    TimedFilters timedFloor;
    OpenCvChain opencv;
};
