#pragma once

#include "CpuChain.h"
#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "ImageFilter.h"
#include "ProgramInterface.h"
#include "SobelFilter.h"
#include "TimedFilters.h"

#include <array>
#include <cstddef>
#include <string>

// Medians over the measured frames of one frame size.
struct SizeFigures {
    int width = 0;
    int height = 0;
    int frames = 0;
    double chain = 0;                      // the real apply calls, ms per frame
    std::array<StageTimes, 3> stages;      // grey, sobel, effect, from the measurement copies
    double emptyLaunch = 0;                // empty kernel over width x height, launch + finish
    double emptyTiledLaunch = 0;           // empty kernel over the Sobel range and groups
    CpuChain::Times cpu;                   // OpenCV on the CPU
    double floor = 0;                      // memcpy of the bytes the chain moves
    double cpuTotal = 0;                   // median of the whole CPU chain
};

struct MemoryFigures {
    int firstFrames = 0;
    int totalFrames = 0;
    long afterFirstKiB = 0;
    long afterTotalKiB = 0;
};

// The real filters (the chain as the program runs it), their measurement copies, OpenCV's CPU
// chain and the memory-copy floor, run interleaved frame by frame so that drift of the machine
// hits all of them alike.
class ChainBenchmark {
public:
    // Host bytes the chain moves per pixel: grey 3 up, 1 down; Sobel 1 up, 1 down; effect 3 + 1
    // up, 3 down.
    static constexpr std::size_t bytesMovedPerPixel = 13;

    explicit ChainBenchmark(DeviceInterface& device);

    SizeFigures measure(int width, int height, int warmUpFrames, int frames);
    MemoryFigures memoryGrowth(int width, int height, int firstFrames, int totalFrames);

private:
    DeviceInterface& device;
    ImageFilter grey;
    SobelFilter sobel;
    EffectFilter effect;
    TimedImageFilter timedGrey;
    TimedSobelFilter timedSobel;
    TimedEffectFilter timedEffect;
    ProgramInterface emptyKernel;
    ProgramInterface emptyTiledKernel;
    CpuChain cpuChain;
};

long residentKiB();
