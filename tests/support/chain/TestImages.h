#pragma once

#include "KernelReference.h"

#include <cstddef>
#include <cstdint>

namespace testImages {

// Deterministic noise with smooth regions and hard steps, so that every branch of the kernels
// (flat, weak and saturated edges, image borders) is taken.
reference::Bytes structured(int width, int height, int channels, std::uint32_t seed);

// A host image followed by guard bytes that no filter may touch.
struct GuardedOutput {
    static constexpr std::size_t guardBytes = 64;
    static constexpr std::uint8_t guardValue = 0xA5;

    explicit GuardedOutput(std::size_t size);
    std::uint8_t* data() { return bytes.data(); }
    reference::Bytes image() const;
    bool guardIntact() const;

    std::size_t size;
    reference::Bytes bytes;
};

} // namespace testImages
