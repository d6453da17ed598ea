/*
 * Runs grey, Sobel and effect filters in a row on one generated image and compares every stage
 * with the plain C++ reference, which gets the same parameters.
 */
#include "ChainCheck.h"

#include "FilterChain.h"
#include "KernelReference.h"
#include "TestImages.h"

bool chainMatchesReference(ImageFilter& grey, SobelFilter& sobel, EffectFilter& effect, int width,
                           int height, std::uint32_t seed)
{
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    const auto colour = testImages::structured(width, height, 3, seed);
    // Grey and edge images have one byte a pixel, the effect image three. Each is followed by
    // guard bytes that show a write past its end.
    testImages::GuardedOutput greyOut(pixels), edgeOut(pixels), effectOut(3 * pixels);
    grey.apply(colour.data(), greyOut.data(), width, height);
    sobel.apply(greyOut.data(), edgeOut.data(), width, height, FilterChain::edgeParameter);
    effect.apply(colour.data(), edgeOut.data(), effectOut.data(), width, height, FilterChain::effectParameter);

    // The reference feeds on its own results, not on the filters' output, so an error in an early
    // stage cannot slip into the expected values of a later one.
    const auto expectedGrey = reference::grey(colour, width, height);
    const auto expectedEdge = reference::sobel(expectedGrey, width, height, FilterChain::edgeParameter);
    const auto expectedEffect = reference::effect(colour, expectedEdge, width, height, FilterChain::effectParameter);
    return greyOut.image() == expectedGrey && edgeOut.image() == expectedEdge &&
           effectOut.image() == expectedEffect && greyOut.guardIntact() && edgeOut.guardIntact() &&
           effectOut.guardIntact();
}
