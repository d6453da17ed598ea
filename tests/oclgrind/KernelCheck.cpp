// Runs the three kernels over a table of image sizes and checks every result against the
// reference maths. Meant to run under oclgrind, which reports any memory error, data race or
// read of an uninitialised value on its standard error stream; this program prints its pass
// marker on standard output only when every result was right.
#include "EffectFilter.h"
#include "ImageFilter.h"
#include "KernelReference.h"
#include "SobelFilter.h"
#include "TestImages.h"

#include <iostream>
#include <vector>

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
    // The same pixel count in wider and taller shapes than the first.
    {{8, 8}, {16, 4}, {4, 16}, {64, 1}},
};

bool runsRight(ImageFilter& grey, SobelFilter& sobel, EffectFilter& effect, Size size, std::uint32_t seed)
{
    const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
    const auto colour = testImages::structured(size.width, size.height, 3, seed);
    testImages::GuardedOutput greyOut(pixels), edgeOut(pixels), effectOut(3 * pixels);
    grey.apply(colour.data(), greyOut.data(), size.width, size.height);
    sobel.apply(greyOut.data(), edgeOut.data(), size.width, size.height, 0.5f);
    effect.apply(colour.data(), edgeOut.data(), effectOut.data(), size.width, size.height, 90.0f);

    const auto expectedGrey = reference::grey(colour, size.width, size.height);
    const auto expectedEdge = reference::sobel(expectedGrey, size.width, size.height, 0.5f);
    const auto expectedEffect = reference::effect(colour, expectedEdge, size.width, size.height, 90.0f);
    const bool right = greyOut.image() == expectedGrey && edgeOut.image() == expectedEdge &&
                       effectOut.image() == expectedEffect && greyOut.guardIntact() &&
                       edgeOut.guardIntact() && effectOut.guardIntact();
    if (!right)
        std::cout << "wrong result for " << size.width << " x " << size.height << std::endl;
    return right;
}

} // namespace

int main()
{
    DeviceInterface device;
    std::size_t imagesRight = 0;
    std::uint32_t seed = 1;
    for (const auto& sequence : sequences) {
        ImageFilter grey(device, "src/greyImageFilters.cl", "grey", 3, 1, true);
        SobelFilter sobel(device, "src/greyImageFilters.cl", "sobel", 1, 1, true);
        EffectFilter effect(device, "src/effectFilter.cl", "effectFilter", 3, 1, 3, true);
        for (const Size size : sequence)
            imagesRight += runsRight(grey, sobel, effect, size, seed++) ? 1 : 0;
    }
    std::size_t images = 0;
    for (const auto& sequence : sequences)
        images += sequence.size();
    if (imagesRight != images)
        return 1;
    std::cout << "kernel check passed: " << images << " images through all three kernels" << std::endl;
    return 0;
}
