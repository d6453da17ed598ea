// Runs the three kernels over a table of image sizes and checks every result against the
// reference maths. Meant to run under oclgrind, which reports any memory error, data race or
// read of an uninitialised value on its standard error stream; this program prints its pass
// marker on standard output only when every result was right.
#include "ChainCheck.h"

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

} // namespace

int main()
{
    DeviceInterface device;
    std::size_t images = 0;
    std::uint32_t seed = 1;
    for (const auto& sequence : sequences) {
        ImageFilter grey(device, "src/greyImageFilters.cl", "grey", 3, 1, true);
        SobelFilter sobel(device, "src/greyImageFilters.cl", "sobel", 1, 1, true);
        EffectFilter effect(device, "src/effectFilter.cl", "effectFilter", 3, 1, 3, true);
        for (const Size size : sequence) {
            if (!chainMatchesReference(grey, sobel, effect, size.width, size.height, seed++)) {
                std::cout << "wrong result for " << size.width << " x " << size.height << std::endl;
                return 1;
            }
            ++images;
        }
    }
    std::cout << "kernel check passed: " << images << " images through all three kernels" << std::endl;
    return 0;
}
