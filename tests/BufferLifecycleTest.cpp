// Device buffers: created on the first run, kept while the pixel count does not grow, replaced
// when it does; and the Sobel launch geometry.
#include "EffectFilter.h"
#include "ImageFilter.h"
#include "SobelFilter.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::size_t sizeOf(const cl::Buffer& buffer)
{
    return buffer.getInfo<CL_MEM_SIZE>();
}

cl_mem_flags flagsOf(const cl::Buffer& buffer)
{
    return buffer.getInfo<CL_MEM_FLAGS>();
}

// Opens the buffers and the recorded size of a real filter to the test.
template <typename Filter>
struct Inspectable : Filter {
    using Filter::Filter;
    using Filter::height;
    using Filter::inputBuffer;
    using Filter::outputBuffer;
    using Filter::width;
};

struct InspectableEffect : Inspectable<EffectFilter> {
    using Inspectable<EffectFilter>::Inspectable;
    using EffectFilter::edgeBuffer;
};

TEST(BufferLifecycle, ImageFilterCreatesOnFirstRunKeepsWhenNotGrowingReplacesOnGrowth)
{
    Inspectable<ImageFilter> filter(testDevice(), "src/greyImageFilters.cl", "grey", 3, 1, true);
    EXPECT_EQ(filter.inputBuffer(), nullptr);
    EXPECT_EQ(filter.outputBuffer(), nullptr);
    EXPECT_EQ(filter.width, 0u);
    EXPECT_EQ(filter.height, 0u);

    std::vector<unsigned char> input(3 * 64 * 64), output(64 * 64);
    filter.apply(input.data(), output.data(), 4, 3);
    ASSERT_NE(filter.inputBuffer(), nullptr);
    EXPECT_EQ(sizeOf(filter.inputBuffer), 36u);
    EXPECT_EQ(sizeOf(filter.outputBuffer), 12u);
    EXPECT_EQ(flagsOf(filter.inputBuffer), static_cast<cl_mem_flags>(CL_MEM_READ_ONLY));
    EXPECT_EQ(flagsOf(filter.outputBuffer), static_cast<cl_mem_flags>(CL_MEM_WRITE_ONLY));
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
    InspectableEffect filter(testDevice(), "src/effectFilter.cl", "effectFilter", 3, 1, 3, true);
    EXPECT_EQ(filter.edgeBuffer(), nullptr);

    std::vector<unsigned char> colour(3 * 12, 7), edge(12, 0), output(3 * 12);
    filter.apply(colour.data(), edge.data(), output.data(), 4, 3, 90.0f);
    EXPECT_EQ(sizeOf(filter.edgeBuffer), 12u);
    EXPECT_EQ(sizeOf(filter.inputBuffer), 36u);
    EXPECT_EQ(sizeOf(filter.outputBuffer), 36u);
    EXPECT_EQ(flagsOf(filter.edgeBuffer), static_cast<cl_mem_flags>(CL_MEM_READ_ONLY));
    // The kernel reads the colour frame from its output buffer, so that buffer is read-write.
    EXPECT_EQ(flagsOf(filter.outputBuffer), static_cast<cl_mem_flags>(CL_MEM_READ_WRITE));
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
