// Device buffers: created on the first run, kept while the pixel count does not grow, replaced
// when it does; over the images themselves where the device shares the host's memory, and made
// again when an image's memory moves; and the Sobel launch geometry.
#include "ChainSettings.h"
#include "EffectFilter.h"
#include "ImageFilter.h"
#include "InspectableFilter.h"
#include "SobelFilter.h"
#include "FilterChain.h"
#include "KernelReference.h"
#include "TestDevice.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace chainSettings;

namespace {

std::size_t sizeOf(const cl::Buffer& buffer)
{
    return buffer.getInfo<CL_MEM_SIZE>();
}

cl_mem_flags flagsOf(const cl::Buffer& buffer)
{
    return buffer.getInfo<CL_MEM_FLAGS>();
}

bool deviceSharesHostMemory()
{
    return testDevice().getDevice(0).getInfo<CL_DEVICE_HOST_UNIFIED_MEMORY>() == CL_TRUE;
}

// The flags of a buffer with this access: over host memory where the device shares it.
cl_mem_flags expectedFlags(cl_mem_flags access)
{
    return access | (deviceSharesHostMemory() ? CL_MEM_USE_HOST_PTR : 0);
}

TEST(BufferLifecycle, ImageFilterCreatesOnFirstRunKeepsWhenNotGrowingReplacesOnGrowth)
{
    Inspectable<ImageFilter> filter(testDevice(), greyKernelFile, greyKernel, colourPixelBytes,
                                    greyPixelBytes, true);
    EXPECT_EQ(filter.inputBuffer(), nullptr);
    EXPECT_EQ(filter.outputBuffer(), nullptr);
    EXPECT_EQ(filter.width, 0u);
    EXPECT_EQ(filter.height, 0u);

    std::vector<unsigned char> input(3 * 64 * 64), output(64 * 64);
    filter.apply(input.data(), output.data(), 4, 3);
    ASSERT_NE(filter.inputBuffer(), nullptr);
    EXPECT_EQ(sizeOf(filter.inputBuffer), 36u);
    EXPECT_EQ(sizeOf(filter.outputBuffer), 12u);
    EXPECT_EQ(flagsOf(filter.inputBuffer), expectedFlags(CL_MEM_READ_ONLY));
    EXPECT_EQ(flagsOf(filter.outputBuffer), expectedFlags(CL_MEM_WRITE_ONLY));
    EXPECT_EQ(filter.width, 4u);
    EXPECT_EQ(filter.height, 3u);

    const cl_mem firstInput = filter.inputBuffer();
    const cl_mem firstOutput = filter.outputBuffer();
    for (const auto& [w, h] : std::vector<std::pair<cl_uint, cl_uint>>{{4, 3}, {2, 2}, {3, 4}, {12, 1}}) {
        filter.apply(input.data(), output.data(), w, h);
        EXPECT_EQ(filter.inputBuffer(), firstInput) << w << " x " << h;
        EXPECT_EQ(filter.outputBuffer(), firstOutput) << w << " x " << h;
        EXPECT_EQ(filter.width, 4u);
        EXPECT_EQ(filter.height, 3u);
    }

    filter.apply(input.data(), output.data(), 5, 3);
    EXPECT_EQ(sizeOf(filter.inputBuffer), 45u);
    EXPECT_EQ(sizeOf(filter.outputBuffer), 15u);
    EXPECT_EQ(filter.width, 5u);
    EXPECT_EQ(filter.height, 3u);
    // The replaced buffers were released: only the filter holds the new ones.
    EXPECT_EQ(filter.inputBuffer.getInfo<CL_MEM_REFERENCE_COUNT>(), 1u);
    EXPECT_EQ(filter.outputBuffer.getInfo<CL_MEM_REFERENCE_COUNT>(), 1u);
}

TEST(BufferLifecycle, EffectFilterAddsAnEdgeBufferAndReadsItsOutputBuffer)
{
    InspectableEffect filter(testDevice(), effectKernelFile, effectKernel, colourPixelBytes,
                             greyPixelBytes, colourPixelBytes, true);
    EXPECT_EQ(filter.edgeBuffer(), nullptr);

    std::vector<unsigned char> colour(3 * 12, 7), edge(12, 0), output(3 * 12);
    filter.apply(colour.data(), edge.data(), output.data(), 4, 3, 90.0f);
    EXPECT_EQ(sizeOf(filter.edgeBuffer), 12u);
    EXPECT_EQ(sizeOf(filter.inputBuffer), 36u);
    EXPECT_EQ(sizeOf(filter.outputBuffer), 36u);
    EXPECT_EQ(flagsOf(filter.edgeBuffer), expectedFlags(CL_MEM_READ_ONLY));
    // The kernel reads the colour frame from its output buffer, so that buffer is read-write.
    EXPECT_EQ(flagsOf(filter.outputBuffer), expectedFlags(CL_MEM_READ_WRITE));
    EXPECT_EQ(output, colour); // no edge anywhere: the frame comes back unchanged

    const cl_mem firstEdge = filter.edgeBuffer();
    filter.apply(colour.data(), edge.data(), output.data(), 2, 6, 90.0f);
    EXPECT_EQ(filter.edgeBuffer(), firstEdge);

    std::vector<unsigned char> largerColour(3 * 20, 9), largerEdge(20, 0), largerOutput(3 * 20);
    filter.apply(largerColour.data(), largerEdge.data(), largerOutput.data(), 5, 4, 90.0f);
    EXPECT_EQ(sizeOf(filter.edgeBuffer), 20u);
    EXPECT_EQ(sizeOf(filter.outputBuffer), 60u);
    EXPECT_EQ(filter.width, 5u);
    EXPECT_EQ(filter.height, 4u);
    EXPECT_EQ(largerOutput, largerColour);
}

// The images of one chain, each in memory of its own with room for capacity pixels.
struct ChainImages {
    explicit ChainImages(std::size_t capacity)
        : colour(3 * capacity), grey(capacity), edge(capacity), effect(3 * capacity)
    {
    }
    void fill(std::uint8_t value)
    {
        for (reference::Bytes* image : {&colour, &grey, &edge, &effect})
            std::fill(image->begin(), image->end(), value);
    }
    bool allEqual(std::uint8_t value) const
    {
        for (const reference::Bytes* image : {&colour, &grey, &edge, &effect})
            if (std::count(image->begin(), image->end(), value) != static_cast<long>(image->size()))
                return false;
        return true;
    }

    reference::Bytes colour, grey, edge, effect;
};

struct Chain {
    Inspectable<ImageFilter> grey{testDevice(),     greyKernelFile, greyKernel,
                                  colourPixelBytes, greyPixelBytes, true};
    Inspectable<SobelFilter> sobel{testDevice(),   greyKernelFile, sobelKernel,
                                   greyPixelBytes, greyPixelBytes, true};
    InspectableEffect effect{testDevice(),   effectKernelFile, effectKernel, colourPixelBytes,
                             greyPixelBytes, colourPixelBytes, true};

    // Runs the chain on a colour picture of the seed in the first width x height pixels of
    // images; true when every result matches the reference maths.
    bool matchesReference(ChainImages& images, int width, int height, std::uint32_t seed)
    {
        const auto colour = testImages::structured(width, height, 3, seed);
        std::copy(colour.begin(), colour.end(), images.colour.begin());
        grey.apply(images.colour.data(), images.grey.data(), width, height);
        sobel.apply(images.grey.data(), images.edge.data(), width, height, FilterChain::edgeParameter);
        effect.apply(images.colour.data(), images.edge.data(), images.effect.data(), width, height,
                     FilterChain::effectParameter);
        const auto expectedGrey = reference::grey(colour, width, height);
        const auto expectedEdge = reference::sobel(expectedGrey, width, height, FilterChain::edgeParameter);
        const auto expectedEffect =
            reference::effect(colour, expectedEdge, width, height, FilterChain::effectParameter);
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        return std::equal(expectedGrey.begin(), expectedGrey.end(), images.grey.begin()) &&
               std::equal(expectedEdge.begin(), expectedEdge.end(), images.edge.begin()) &&
               std::equal(expectedEffect.begin(), expectedEffect.end(), images.effect.begin()) &&
               expectedEffect.size() == 3 * pixels;
    }

    // Whether every buffer lies over the image it reads or writes.
    bool liesOver(const ChainImages& images) const
    {
        const auto over = [](const cl::Buffer& buffer, const reference::Bytes& image) {
            return buffer.getInfo<CL_MEM_HOST_PTR>() == image.data();
        };
        return over(grey.inputBuffer, images.colour) && over(grey.outputBuffer, images.grey) &&
               over(sobel.inputBuffer, images.grey) && over(sobel.outputBuffer, images.edge) &&
               over(effect.edgeBuffer, images.edge) && over(effect.inputBuffer, images.colour) &&
               over(effect.outputBuffer, images.effect);
    }
};

// Frames whose memory moves between runs, at the same size and smaller: the results stay exact,
// nothing is read from or written to the old memory, and a buffer over a smaller image is made
// again when a larger image (still within the recorded size) comes at the same memory.
TEST(BufferLifecycle, BuffersFollowTheImagesWhenTheirMemoryMoves)
{
    Chain chain;
    const std::size_t capacity = 64 * 48;
    ChainImages first(capacity), second(capacity), third(capacity);
    ASSERT_TRUE(chain.matchesReference(first, 64, 48, 1));

    constexpr std::uint8_t stale = 0x5A;
    first.fill(stale);
    second.fill(0);
    EXPECT_TRUE(chain.matchesReference(second, 64, 48, 2)) << "same size, the memory moved";
    EXPECT_TRUE(first.allEqual(stale)) << "the old memory was written";
    if (deviceSharesHostMemory()) {
        EXPECT_TRUE(chain.liesOver(second));
    }

    EXPECT_TRUE(chain.matchesReference(third, 20, 10, 3)) << "smaller, the memory moved";
    EXPECT_TRUE(chain.matchesReference(third, 40, 30, 4)) << "larger again, the same memory";
    EXPECT_TRUE(chain.matchesReference(second, 64, 48, 5)) << "back at the first size";
    for (const auto* recorded : {&chain.grey.width, &chain.sobel.width, &chain.effect.width})
        EXPECT_EQ(*recorded, 64u) << "the recorded size only grows";
    EXPECT_EQ(chain.sobel.height, 48u);
}

TEST(SobelGeometry, OneTenByTenGroupPerEightByEightBlock)
{
    struct Case {
        cl_uint width, height, globalWidth, globalHeight;
    };
    for (const Case c : std::vector<Case>{{640, 480, 800, 600}, {641, 481, 810, 610},
                                          {1, 1, 10, 10},       {8, 8, 10, 10},
                                          {9, 16, 20, 20},      {17, 1, 30, 10},
                                          {1, 17, 10, 30},      {1920, 1080, 2400, 1350}}) {
        const cl::NDRange range = SobelFilter::globalRangeFor(c.width, c.height);
        ASSERT_EQ(range.dimensions(), 2u);
        EXPECT_EQ(range[0], c.globalWidth) << c.width << " x " << c.height;
        EXPECT_EQ(range[1], c.globalHeight) << c.width << " x " << c.height;
    }
    for (cl_uint width = 1; width <= 17; ++width) {
        const cl_uint expected = width <= 8 ? 10 : width <= 16 ? 20 : 30;
        EXPECT_EQ(SobelFilter::globalRangeFor(width, 1)[0], expected) << width;
        EXPECT_EQ(SobelFilter::globalRangeFor(1, width)[1], expected) << width;
    }
}

} // namespace
