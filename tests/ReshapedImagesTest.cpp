// Images of other shapes than the filters were sized for: the kernels still cover every pixel of
// the image and nothing past it.
#include "ChainSettings.h"
#include "ChainCheck.h"
#include "EffectFilter.h"
#include "ImageFilter.h"
#include "InspectableFilter.h"
#include "KernelReference.h"
#include "ProgramLayout.h"
#include "SobelFilter.h"
#include "TestDevice.h"
#include "TestImages.h"

#include <gtest/gtest.h>

using namespace chainSettings;

namespace {

struct Shape {
    int width;
    int height;
};

// After a first image, images with no more pixels but wider or taller than it: the launch keeps
// the recorded size, and the kernels still cover every pixel of the image and nothing past it.
const std::vector<Shape> firstShapes{{8, 8}, {24, 24}};
const std::vector<std::vector<Shape>> reshapedAfter{
    {{16, 4}, {4, 16}, {64, 1}, {1, 64}, {11, 5}, {5, 11}},
    {{96, 6}, {6, 96}, {576, 1}, {1, 576}, {100, 5}, {25, 23}},
};

TEST(ReshapedImages, WiderOrTallerThanTheRecordedSizeAreComputedWhole)
{
    const std::string greyFile = (programLayout::sourceDirectory() / greyKernelFile).string();
    const std::string effectFile = (programLayout::sourceDirectory() / effectKernelFile).string();
    std::uint32_t seed = 300;
    for (std::size_t run = 0; run < firstShapes.size(); ++run) {
        Inspectable<ImageFilter> grey(testDevice(), greyFile, greyKernel, colourPixelBytes, greyPixelBytes,
                                      true);
        Inspectable<SobelFilter> sobel(testDevice(), greyFile, sobelKernel, greyPixelBytes, greyPixelBytes,
                                       true);
        Inspectable<EffectFilter> effect(testDevice(), effectFile, effectKernel, colourPixelBytes,
                                         greyPixelBytes, colourPixelBytes, true);
        std::vector<Shape> shapes{firstShapes[run]};
        shapes.insert(shapes.end(), reshapedAfter[run].begin(), reshapedAfter[run].end());
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height << " after "
                                            << firstShapes[run].width << " x " << firstShapes[run].height);
            EXPECT_TRUE(chainMatchesReference(grey, sobel, effect, shape.width, shape.height, seed++));
            // The case is the one meant: every filter kept the first size, and the image is
            // wider or taller than that.
            const Shape first = firstShapes[run];
            for (const cl_uint recordedWidth : {grey.width, sobel.width, effect.width})
                ASSERT_EQ(recordedWidth, static_cast<cl_uint>(first.width));
            for (const cl_uint recordedHeight : {grey.height, sobel.height, effect.height})
                ASSERT_EQ(recordedHeight, static_cast<cl_uint>(first.height));
            if (&shape != &shapes.front()) {
                EXPECT_TRUE(shape.width > first.width || shape.height > first.height);
            }
        }
    }
}

} // namespace
