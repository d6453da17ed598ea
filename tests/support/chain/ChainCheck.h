#pragma once

#include "EffectFilter.h"
#include "ImageFilter.h"
#include "SobelFilter.h"

#include <cstdint>

// Runs the three filters, as the program chains them, on a structured colour image of the given
// size. True when every result matches the reference maths byte for byte and no filter wrote
// past the end of its host output.
bool chainMatchesReference(ImageFilter& grey, SobelFilter& sobel, EffectFilter& effect, int width,
                           int height, std::uint32_t seed);
