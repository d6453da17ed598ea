// Runs the three kernels over a table of image sizes and checks every result against the
// reference maths, once in the forms the device picks (oclgrind's: the group-shared Sobel tile,
// the effect byte by byte) and once in the forms that the host processor's compilers pick (the
// Sobel blocks and effect rows done by single work-items with vector loads and stores). Meant to
// run under oclgrind, which reports any memory error, data race or read of an uninitialised value
// on its standard error stream; this program prints its pass marker on standard output only when
// every result was right.
#include "ChainSettings.h"
#include "ChainCheck.h"
#include "ProgramInterface.h"

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace chainSettings;

namespace {

struct Size {
    int width;
    int height;
};

// Each sequence runs on filters of its own, so that its buffers and recorded size start afresh.
const std::vector<std::vector<Size>> sequences{
    // Growing shapes up to 641 x 481; then smaller, wider and taller images inside its pixel
    // count, which keep its buffers and launch range.
    {{1, 1}, {1, 17}, {17, 1}, {7, 3}, {8, 8}, {9, 9}, {641, 481}, {9, 9}, {700, 3}, {3, 500}},
    // The same pixel count in wider and taller shapes than the first; widths that are and are
    // not whole numbers of 16-pixel vectors.
    {{8, 8}, {16, 4}, {4, 16}, {64, 1}},
    {{16, 16}, {32, 9}, {33, 7}, {48, 5}},
};

struct KernelForms {
    const char* name;
    const char* defines; // put in front of both kernel files
};

const std::vector<KernelForms> kernelForms{
    {"the device's own forms", ""},
    {"the host processor's forms", "#define SOBEL_WHOLE_BLOCKS\n#define EFFECT_WHOLE_ROWS\n"},
};

std::string kernelText(const std::string& path, const char* defines)
{
    std::ifstream file(path);
    return defines + ProgramInterface::readProgramText(file);
}

// The number of images checked, or nothing on the first wrong result.
bool checkForms(DeviceInterface& device, const KernelForms& forms, std::size_t& images)
{
    const std::string greyText = kernelText(greyKernelFile, forms.defines);
    const std::string effectText = kernelText(effectKernelFile, forms.defines);
    std::uint32_t seed = 1;
    for (const auto& sequence : sequences) {
        ImageFilter grey(device, greyText, greyKernel, colourPixelBytes, greyPixelBytes, false);
        SobelFilter sobel(device, greyText, sobelKernel, greyPixelBytes, greyPixelBytes, false);
        EffectFilter effect(device, effectText, effectKernel, colourPixelBytes, greyPixelBytes,
                            colourPixelBytes, false);
        for (const Size size : sequence) {
            if (!chainMatchesReference(grey, sobel, effect, size.width, size.height, seed++)) {
                std::cout << "wrong result for " << size.width << " x " << size.height << " in "
                          << forms.name << std::endl;
                return false;
            }
            ++images;
        }
    }
    return true;
}

} // namespace

int main()
{
    DeviceInterface device;
    std::size_t images = 0;
    for (const KernelForms& forms : kernelForms)
        if (!checkForms(device, forms, images))
            return 1;
    std::cout << "kernel check passed: " << images << " images through all three kernels" << std::endl;
    return 0;
}
