#pragma once

#include <cstddef>

// FNV-1a, so that the fault layer can log which program text it saw without storing it and a
// test can compute the same value for the text it expects.
namespace textHash {

constexpr unsigned long long start = 14695981039346656037ull;

inline unsigned long long extend(unsigned long long hash, const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    return hash;
}

} // namespace textHash
