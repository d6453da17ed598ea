#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The bytes of picture files that are small on disk whatever size they claim.
namespace pictureFiles {

// A PNG that claims the given size and holds no pixel data: its header is what the image
// library looks at before it refuses or allocates.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height);
// A grey PNG of one colour (every sample 0) at the given bit depth (1, 2, 4, 8 or 16), its
// rows compressed as they are made, so that no image of its size is ever held.
std::string flatGreyPng(std::uint32_t width, std::uint32_t height, int bitDepth);
// A JPEG of a few bytes whose header claims the given size (at most 65535 x 65535): the
// decoder fills in the rows its data does not hold.
std::string jpegClaiming(std::uint16_t width, std::uint16_t height);

void writeFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace pictureFiles
