#pragma once

#include "EffectFilter.h"
#include "ImageFilter.h"
#include "SobelFilter.h"

// Measurement copies of the filters' apply: the very OpenCL calls of ImageFilter::apply,
// SobelFilter::apply and EffectFilter::apply, in the same order and with the same arguments,
// with a clock read between them. They split a stage's time; the chain's own figure is always
// taken from the real apply calls.
struct StageTimes {
    double upload = 0;   // blocking writes
    double kernel = 0;   // argument binding, launch and finish
    double download = 0; // blocking read
};

class TimedImageFilter : public ImageFilter {
public:
    using ImageFilter::ImageFilter;
    StageTimes applyTimed(const unsigned char* input, unsigned char* output, cl_uint imageWidth,
                          cl_uint imageHeight);
};

class TimedSobelFilter : public SobelFilter {
public:
    using SobelFilter::SobelFilter;
    StageTimes applyTimed(const unsigned char* input, unsigned char* output, cl_uint imageWidth,
                          cl_uint imageHeight, cl_float parameter);
};

class TimedEffectFilter : public EffectFilter {
public:
    using EffectFilter::EffectFilter;
    StageTimes applyTimed(const unsigned char* input, const unsigned char* edgeInput,
                          unsigned char* output, cl_uint imageWidth, cl_uint imageHeight,
                          cl_float parameter);
};
