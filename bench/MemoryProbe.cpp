/*
 * Drives the three real filters as one chain over four synthetic frames in rotation and prints two
 * readings of the process's resident memory. Frames and result images are allocated before the
 * loop, so growth between the readings comes from the repeated runs themselves. The first reading
 * lets buffers and kernels made in early runs settle before the comparison starts.
 */
#include "ChainSettings.h"
#include "Probes.h"

#include "DeviceInterface.h"
#include "EffectFilter.h"
#include "FilterChain.h"
#include "ImageFilter.h"
#include "OpenCvChain.h"
#include "SobelFilter.h"
#include "SyntheticFrames.h"

#include <cstdio>
#include <fstream>
#include <vector>

using namespace chainSettings;

namespace {

// Gives -1 when the status text has no VmRSS line; stol skips the padding before the number and
// stops at the unit.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

int runMemoryProbe(int firstFrames, int totalFrames)
{
    DeviceInterface device;
    ImageFilter grey(device, greyKernelFile, greyKernel, colourPixelBytes, greyPixelBytes, true);
    SobelFilter sobel(device, greyKernelFile, sobelKernel, greyPixelBytes, greyPixelBytes, true);
    EffectFilter effect(device, effectKernelFile, effectKernel, colourPixelBytes, greyPixelBytes,
                        colourPixelBytes, true);
    const FilterChain chain{grey, sobel, effect};
    const int width = 1920, height = 1080;
    std::vector<cv::Mat> frames;
    for (int index = 0; index < 4; ++index)
        frames.push_back(syntheticFrame(width, height, index));
    ResultImages results(width, height);
    // Stays 0 unless firstFrames lies between 1 and totalFrames.
    long afterFirst = 0;
    for (int frame = 0; frame < totalFrames; ++frame) {
        chain.run(frames[frame % frames.size()], results.converted, results.edge, results.effect,
                  width, height);
        if (frame + 1 == firstFrames)
            afterFirst = residentKiB();
    }
    std::printf("resident %ld %ld\n", afterFirst, residentKiB());
    return 0;
}
