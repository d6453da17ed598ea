#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

inline constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
inline constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

// The program's line on a frame too large for its memory, expected as it stands except that
// "<room>" in it stands for any room as the program writes one ("512 MiB", "3.2 GiB", "21 GiB").
testing::AssertionResult matchesWithAnyRoom(const std::string& text, const std::string& expected);
