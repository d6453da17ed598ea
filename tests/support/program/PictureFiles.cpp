/*
 * Produces PNG and JPEG bytes whose claimed size is independent of the memory used to make them.
 * The PNG builders share png, which wraps a header and an already compressed stream into chunks;
 * the JPEG is encoded small by OpenCV and then has its size fields overwritten. Failures of
 * deflateInit and a missing JPEG frame header are thrown as std::runtime_error.
 */
#include "PictureFiles.h"

#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace pictureFiles {

namespace {

// Most significant byte first, as PNG stores its integers: 640 becomes 00 00 02 80.
std::string bigEndian(std::uint32_t value)
{
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string chunk(const std::string& type, const std::string& data)
{
    // The checksum covers the type and the data, whereas the length in front counts the data
    // alone.
    const std::string typed = type + data;
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    return bigEndian(static_cast<std::uint32_t>(data.size())) + typed + bigEndian(static_cast<std::uint32_t>(crc));
}

std::string png(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                const std::string& compressedRows)
{
    const std::string header =
        bigEndian(width) + bigEndian(height) + std::string{static_cast<char>(bitDepth), static_cast<char>(colourType), 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressedRows) +
           chunk("IEND", "");
}

// Every row of zero samples, each after its filter byte (0, none), through one deflate stream.
std::string compressedZeroRows(std::uint32_t rowBytes, std::uint32_t rows)
{
    // Zero-initialised, so that zlib uses its own allocator.
    z_stream stream{};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    // One row serves for the whole image, as all rows are alike; the extra byte is the filter
    // byte.
    std::vector<Bytef> row(rowBytes + 1, 0);
    std::vector<Bytef> buffer(1 << 16);
    std::string compressed;
    // Feeds one row, or with Z_FINISH no input, and drains the output. A completely filled buffer
    // may mean that more is pending, so the loop goes on; finishing also has to repeat until zlib
    // reports the end of the stream.
    const auto deflateRow = [&](int flush) {
        stream.next_in = row.data();
        stream.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(row.size());
        int result = Z_OK;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    };
    for (std::uint32_t y = 0; y < rows; ++y)
        deflateRow(Z_NO_FLUSH);
    deflateRow(Z_FINISH);
    deflateEnd(&stream);
    return compressed;
}

} // namespace

std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    // The explicit length is needed because the stream contains zero bytes, at the first of which
    // the string would otherwise end.
    const std::string emptyCompressedStream("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
    return png(width, height, 8, 2, emptyCompressedStream);
}

std::string flatGreyPng(std::uint32_t width, std::uint32_t height, int bitDepth)
{
    // Rounds up to whole bytes: 10 samples of 1 bit give (10 + 7) / 8 = 2. The product is taken in
    // 64 bits so that a large width times the depth does not wrap before the division.
    const auto rowBytes = static_cast<std::uint32_t>((std::uint64_t{width} * bitDepth + 7) / 8);
    return png(width, height, bitDepth, 0, compressedZeroRows(rowBytes, height));
}

std::string jpegClaiming(std::uint16_t width, std::uint16_t height)
{
    std::vector<unsigned char> encoded;
    cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(128)), encoded);
    // The baseline frame header: marker, length (2), precision (1), height (2), width (2).
    for (std::size_t at = 0; at + 9 <= encoded.size(); ++at) {
        // The loop bound keeps all nine bytes up to at + 8 inside the data. Only the size fields
        // change, high byte first: a height of 600 is written as 02 58.
        if (encoded[at] == 0xFF && encoded[at + 1] == 0xC0) {
            encoded[at + 5] = static_cast<unsigned char>(height >> 8);
            encoded[at + 6] = static_cast<unsigned char>(height);
            encoded[at + 7] = static_cast<unsigned char>(width >> 8);
            encoded[at + 8] = static_cast<unsigned char>(width);
            return std::string(encoded.begin(), encoded.end());
        }
    }
    throw std::runtime_error("the encoded JPEG has no baseline frame header");
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file can be
    // read once this returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace pictureFiles
