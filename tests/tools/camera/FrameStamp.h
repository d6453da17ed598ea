#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

// The frame number the test camera draws into the top of every frame, and where it draws it.
// A band across the full width holds a row of dark cells, one per bit; a 1 bit is a square in
// the middle of its cell: bright in its inner half, a fine bright and dark checkerboard around
// that. The marks are large and placed by fractions of the picture, so they can be read back from
// a window that scales the picture down (even by dropping rows and columns), from the grey image,
// from the Sobel edges (where the checkerboard is edges throughout) and from the ink effect
// (which darkens the checkerboard but not the flat inner half) alike.
namespace frameStamp {

constexpr int numberBits = 12;
constexpr int checkBits = 4;
constexpr int cells = numberBits + checkBits;
constexpr std::uint32_t numberMask = (1u << numberBits) - 1;

// The band's height: about a cell's width, a whole number of 16-row blocks so that a JPEG
// encoder's block rows never straddle its lower edge, and never more than the picture.
constexpr int bandHeight(int width, int height)
{
    const int rounded = (width / cells + 15) / 16 * 16;
    return std::max(1, std::min(height, std::max(16, rounded)));
}

// Cell i spans columns [cellStart(i), cellStart(i + 1)).
constexpr int cellStart(int cell, int width)
{
    return static_cast<int>(static_cast<long long>(cell) * width / cells);
}

// The bright square of a 1 bit inside its cell: a side of half the cell's shorter side,
// centred.
struct Square {
    int left, top, side;
};

constexpr Square squareOf(int cell, int width, int height)
{
    const int cellWidth = cellStart(cell + 1, width) - cellStart(cell, width);
    const int band = bandHeight(width, height);
    const int side = std::max(1, std::min(cellWidth, band) / 2);
    return {cellStart(cell, width) + (cellWidth - side) / 2, (band - side) / 2, side};
}

// Whether the pixel at (x, y) from a square's top left corner is bright.
constexpr bool squareBrightAt(int x, int y, int side)
{
    const int quarter = side / 4;
    const bool inner = x >= quarter && x < side - quarter && y >= quarter && y < side - quarter;
    return inner || ((x / 2 + y / 2) % 2 == 0);
}

// The check bits: the exclusive or of the number's three 4-bit groups and 1010, so that any one
// misread bit is noticed and a band without marks (a window not painted yet) reads as no number.
constexpr std::uint32_t checkOf(std::uint32_t number)
{
    return (number ^ (number >> 4) ^ (number >> 8) ^ 0xA) & 0xF;
}

// The bits of the cells, cell 0 in bit 0: the number (modulo 4096), then its check.
constexpr std::uint32_t cellBits(std::uint32_t frameNumber)
{
    const std::uint32_t number = frameNumber & numberMask;
    return number | (checkOf(number) << numberBits);
}

// The number the cells' bits stand for; none when the check does not match.
constexpr std::optional<std::uint32_t> numberOf(std::uint32_t bits)
{
    const std::uint32_t number = bits & numberMask;
    if ((bits >> numberBits) != checkOf(number))
        return std::nullopt;
    return number;
}

} // namespace frameStamp
