// The three kernels on the real device, byte for byte against the reference maths.
#include "ChainSettings.h"
#include "EffectFilter.h"
#include "ImageFilter.h"
#include "KernelReference.h"
#include "SobelFilter.h"
#include "TestDevice.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace chainSettings;

namespace {

struct Size {
    int width;
    int height;
};

// Growing sizes, then smaller ones after the largest, then the same pixel count in other
// shapes, so that one filter sees new, kept and reused buffers.
const std::vector<Size> sizeSequence{{1, 1},  {7, 3},   {8, 8},  {9, 9},  {641, 481},
                                     {9, 9},  {7, 3},   {1, 1},  {16, 4}, {4, 16},
                                     {1, 17}, {17, 1},  {64, 1}, {33, 17}};

std::size_t pixelsOf(Size size)
{
    return static_cast<std::size_t>(size.width) * size.height;
}

// A kernel file's text with defines in front of it, to pick one form of its kernels.
std::string kernelText(const char* path, const std::string& defines)
{
    std::ifstream file(path);
    EXPECT_TRUE(file) << path;
    return defines + ProgramInterface::readProgramText(file);
}

void expectSobelMatchesReference(SobelFilter& sobel, Size size, float parameter, std::uint32_t seed)
{
    const auto input = testImages::structured(size.width, size.height, 1, seed);
    testImages::GuardedOutput output(pixelsOf(size));
    sobel.apply(input.data(), output.data(), size.width, size.height, parameter);
    EXPECT_EQ(output.image(), reference::sobel(input, size.width, size.height, parameter));
    EXPECT_TRUE(output.guardIntact());
}

// Two images from seed and seed + 1.
void expectEffectMatchesReference(EffectFilter& effect, Size size, float parameter, std::uint32_t seed)
{
    const auto colour = testImages::structured(size.width, size.height, 3, seed);
    const auto edge = testImages::structured(size.width, size.height, 1, seed + 1);
    testImages::GuardedOutput output(3 * pixelsOf(size));
    effect.apply(colour.data(), edge.data(), output.data(), size.width, size.height, parameter);
    EXPECT_EQ(output.image(), reference::effect(colour, edge, size.width, size.height, parameter));
    EXPECT_TRUE(output.guardIntact());
}

class FilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        grey = std::make_unique<ImageFilter>(testDevice(), greyKernelFile, greyKernel,
                                             colourPixelBytes, greyPixelBytes, true);
        sobel = std::make_unique<SobelFilter>(testDevice(), greyKernelFile, sobelKernel,
                                              greyPixelBytes, greyPixelBytes, true);
        effect = std::make_unique<EffectFilter>(testDevice(), effectKernelFile, effectKernel,
                                                colourPixelBytes, greyPixelBytes, colourPixelBytes,
                                                true);
    }
    static void TearDownTestSuite()
    {
        effect.reset();
        sobel.reset();
        grey.reset();
    }

    static std::unique_ptr<ImageFilter> grey;
    static std::unique_ptr<SobelFilter> sobel;
    static std::unique_ptr<EffectFilter> effect;
};

std::unique_ptr<ImageFilter> FilterTest::grey;
std::unique_ptr<SobelFilter> FilterTest::sobel;
std::unique_ptr<EffectFilter> FilterTest::effect;

TEST_F(FilterTest, GreyMatchesReferenceOverSizeSequence)
{
    std::uint32_t seed = 1;
    for (const Size size : sizeSequence) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        const auto colour = testImages::structured(size.width, size.height, 3, seed++);
        testImages::GuardedOutput output(pixelsOf(size));
        grey->apply(colour.data(), output.data(), size.width, size.height);
        EXPECT_EQ(output.image(), reference::grey(colour, size.width, size.height));
        EXPECT_TRUE(output.guardIntact());
    }
}

TEST_F(FilterTest, SobelMatchesReferenceOverSizeSequenceAndParameters)
{
    std::uint32_t seed = 100;
    for (const float parameter : {0.5f, 1.0f, 0.1f, 3.7f, -0.5f, 0.0f}) {
        for (const Size size : sizeSequence) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", parameter " << parameter);
            expectSobelMatchesReference(*sobel, size, parameter, seed++);
        }
    }
}

TEST_F(FilterTest, EffectMatchesReferenceOverSizeSequenceAndParameters)
{
    std::uint32_t seed = 200;
    for (const float parameter : {90.0f, 0.0f, 100.0f, 99.9f, 1000.0f, -3.0f, 17.9f, 1.0f}) {
        for (const Size size : sizeSequence) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", parameter " << parameter);
            expectEffectMatchesReference(*effect, size, parameter, seed);
            seed += 2;
        }
    }
}

// The device's own choice of form (the tests above) is, for the Sobel stage, the whole blocks, one
// work-item each, where the kernel is compiled for the host processor (PoCL), and the group-shared
// tile elsewhere (GPUs; rusticl, which compiles to SPIR-V); for the effect stage, rows darkened with
// vectors on the host processor and byte by byte elsewhere. Each form is checked here on the same
// device by asking for it explicitly.
void expectSobelFormMatchesReference(const char* define)
{
    SobelFilter sobel(testDevice(), kernelText(greyKernelFile, define), sobelKernel, greyPixelBytes,
                      greyPixelBytes, false);
    std::uint32_t seed = 300;
    for (const Size size : sizeSequence) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        expectSobelMatchesReference(sobel, size, 0.5f, seed++);
    }
}

void expectEffectFormMatchesReference(const char* define)
{
    EffectFilter effect(testDevice(), kernelText(effectKernelFile, define), effectKernel,
                        colourPixelBytes, greyPixelBytes, colourPixelBytes, false);
    std::uint32_t seed = 400;
    for (const float parameter : {90.0f, 100.0f, 17.9f}) {
        for (const Size size : sizeSequence) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", parameter " << parameter);
            expectEffectMatchesReference(effect, size, parameter, seed);
            seed += 2;
        }
    }
}

struct KernelForm {
    const char* name;
    const char* define;
    void (*expectMatchesReference)(const char* define);
};

void PrintTo(const KernelForm& form, std::ostream* out)
{
    *out << form.name;
}

const KernelForm kernelForms[] = {
    {"SharedTileSobel", "#define SOBEL_SHARED_TILE\n", expectSobelFormMatchesReference},
    {"WholeBlocksSobel", "#define SOBEL_WHOLE_BLOCKS\n", expectSobelFormMatchesReference},
    {"PerByteEffect", "#define EFFECT_PER_BYTE\n", expectEffectFormMatchesReference},
    {"WholeRowsEffect", "#define EFFECT_WHOLE_ROWS\n", expectEffectFormMatchesReference},
};

class KernelFormTest : public ::testing::TestWithParam<KernelForm> {};

TEST_P(KernelFormTest, MatchesReferenceOverSizeSequence)
{
    GetParam().expectMatchesReference(GetParam().define);
}

INSTANTIATE_TEST_SUITE_P(KernelForms, KernelFormTest, ::testing::ValuesIn(kernelForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Every colour byte with every edge strength, at every whole percentage of ink, on a filter of
// its own (so that the launch fits the image and takes the common path): the CPU form's
// multipliers must give exactly the integer formula.
TEST(EffectExactness, EveryColourEdgeAndPercentage)
{
    EffectFilter effect(testDevice(), effectKernelFile, effectKernel, colourPixelBytes,
                        greyPixelBytes, colourPixelBytes, true);
    const int side = 256;
    reference::Bytes colour(3 * side * side), edge(side * side);
    for (int e = 0; e < side; ++e) {
        for (int c = 0; c < side; ++c) {
            edge[e * side + c] = static_cast<std::uint8_t>(e);
            for (int channel = 0; channel < 3; ++channel)
                colour[3 * (e * side + c) + channel] = static_cast<std::uint8_t>(c + 85 * channel);
        }
    }
    for (int percent = 0; percent <= 100; ++percent) {
        SCOPED_TRACE(testing::Message() << "percent " << percent);
        testImages::GuardedOutput output(colour.size());
        effect.apply(colour.data(), edge.data(), output.data(), side, side, static_cast<float>(percent));
        ASSERT_EQ(output.image(), reference::effect(colour, edge, side, side, static_cast<float>(percent)));
    }
}

// The square root only proposes a value; parameters that push the bound past the saturation,
// to infinity, to nothing or to not-a-number must still give the reference's bytes, in both
// forms of the kernel.
TEST(SobelForms, ExtremeParametersMatchReference)
{
    for (const std::string defines : {"#define SOBEL_WHOLE_BLOCKS\n", "#define SOBEL_SHARED_TILE\n"}) {
        SobelFilter sobel(testDevice(), kernelText(greyKernelFile, defines), sobelKernel,
                          greyPixelBytes, greyPixelBytes, false);
        std::uint32_t seed = 500;
        for (const float parameter : {1e30f, std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::quiet_NaN(), 1e-30f, 255.0f,
                                      0.002f, 99.5f}) {
            for (const Size size : {Size{33, 17}, Size{8, 8}, Size{16, 3}}) {
                SCOPED_TRACE(testing::Message() << defines << size.width << " x " << size.height
                                                << ", parameter " << parameter);
                expectSobelMatchesReference(sobel, size, parameter, seed++);
            }
        }
    }
}

TEST(EdgeStrengthReference, RoundsHalfUpAndSaturates)
{
    // 0.5 x |(3, 4)| = 2.5 rounds up; 0.5 x |(1, 1)| = 0.707 rounds to 1; 0.5 x 1020 sqrt 2 saturates.
    EXPECT_EQ(reference::edgeStrength(3, 4, 0.5f), 3);
    EXPECT_EQ(reference::edgeStrength(1, 1, 0.5f), 1);
    EXPECT_EQ(reference::edgeStrength(0, 0, 0.5f), 0);
    EXPECT_EQ(reference::edgeStrength(1020, 1020, 0.5f), 255);
    EXPECT_EQ(reference::edgeStrength(509, 0, 1.0f), 255);
    EXPECT_EQ(reference::edgeStrength(508, 0, 0.5f), 254);
}

} // namespace
