#pragma once

#include "EffectFilter.h"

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
