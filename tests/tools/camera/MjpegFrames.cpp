/*
 * Produces MJPEG frames that carry a frame number without encoding the whole picture again for
 * each one. The constructor encodes the picture once and records where its coded data and restart
 * markers lie. Each write then paints the number's bits into bandSamples, encodes that strip alone
 * and joins it to the picture's blocks below, unless the band fills the frame. The join needs both
 * encodings to share width, quality and tables, so both go through encodeJpeg. Every write
 * repaints bandSamples, so writes on one object must not overlap.
 */
#include "MjpegFrames.h"

#include "CameraPicture.h"
#include "FrameStamp.h"

#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace testCameraDevice {

namespace {

using Bytes = MjpegFrames::Bytes;

// Encodes width x height samples (rowAt(y) gives row y's Y, Cb, Cr triples) with a restart
// marker after every row of 16 x 16 blocks.
template <typename RowAt>
Bytes encodeJpeg(int width, int height, RowAt rowAt)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    // Starting from null makes libjpeg allocate the buffer with malloc and grow it as needed;
    // owned frees it once the bytes are copied.
    unsigned char* output = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_YCbCr;
    // The defaults depend on in_color_space, so that is set first. For YCbCr input they halve the
    // chroma both ways, which gives the 16 x 16 blocks.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW rows[] = {rowAt(y)};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    const std::unique_ptr<unsigned char, decltype(&std::free)> owned(output, &std::free);
    return Bytes(output, output + size);
}

// Steps over the marker segments from just after the two-byte start marker to the scan header,
// then searches the coded data. A segment's length counts its own two bytes but not the marker's,
// so a length of 67 moves at by 69.
MjpegFrames::Layout layoutOf(const Bytes& jpeg)
{
    MjpegFrames::Layout layout;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA)
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    layout.dataStart = at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    for (at = layout.dataStart; at + 1 < jpeg.size(); ++at) {
        // The encoder follows a 0xFF data byte with a stuffed 0x00, so that pair is no marker.
        if (jpeg[at] != 0xFF || jpeg[at + 1] == 0x00)
            continue;
        if (jpeg[at + 1] == 0xD9) {
            layout.end = at;
            break;
        }
        if (jpeg[at + 1] >= 0xD0 && jpeg[at + 1] <= 0xD7)
            layout.restartMarkers.push_back(at);
    }
    return layout;
}

Bytes encodePicture(int width, int height)
{
    // One row buffer serves the whole picture, because libjpeg is done with it when
    // jpeg_write_scanlines returns.
    Bytes row(static_cast<std::size_t>(width) * 3);
    return encodeJpeg(width, height, [&](int y) {
        for (int x = 0; x < width; ++x) {
            const Sample sample = pictureSample(x, y, width, height);
            row[x * 3] = sample.luma;
            row[x * 3 + 1] = sample.blue;
            row[x * 3 + 2] = sample.red;
        }
        return row.data();
    });
}

// Within the JPEG decoder's limit of 65500 per side, over the image library's pixel limit.
constexpr unsigned claimedSide = 60000;

// The frame header (SOF0: length, precision, height, width, components, then id, sampling
// and table of each) claims 60000 x 60000 pixels, or its first component names quantisation
// table 3, which no frame defines.
void breakHeader(Bytes& frame, MjpegFrames::Breakage breakage)
{
    for (std::size_t at = 2; at + 12 < frame.size(); ++at)
        if (frame[at] == 0xFF && frame[at + 1] == 0xC0) {
            if (breakage == MjpegFrames::Breakage::table)
                frame[at + 12] = 3;
            else
                for (const std::size_t dimension : {at + 5, at + 7}) {
                    // High byte first, as JPEG stores it: 60000 is 0xEA60, so 0xEA then 0x60.
                    frame[dimension] = claimedSide >> 8;
                    frame[dimension + 1] = claimedSide & 0xFF;
                }
            return;
        }
}

} // namespace

MjpegFrames::MjpegFrames(int width, int height)
    : width(width), height(height), band(frameStamp::bandHeight(width, height)),
      picture(encodePicture(width, height)), pictureLayout(layoutOf(picture)),
      bandSamples(static_cast<std::size_t>(width) * 3 * band)
{
}

std::size_t MjpegFrames::write(std::uint8_t* buffer, std::size_t capacity, std::uint32_t frameNumber, Breakage breakage)
{
    drawBand(frameStamp::cellBits(frameNumber));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    const Bytes stamp = encodeJpeg(width, band, [&](int y) { return &bandSamples[rowBytes * y]; });
    // A band as tall as the frame leaves no picture rows to append, and no restart marker follows
    // the last block row to splice at.
    Bytes frame = band == height ? stamp : splice(stamp);
    if (breakage != Breakage::none)
        breakHeader(frame, breakage);
    // A frame longer than capacity is cut short; the size returned is what was copied.
    const std::size_t size = std::min(frame.size(), capacity);
    std::memcpy(buffer, frame.data(), size);
    return size;
}

void MjpegFrames::drawBand(std::uint32_t bits)
{
    // The samples still hold the previous number's squares, so the whole band goes dark first.
    for (std::size_t at = 0; at < bandSamples.size(); at += 3) {
        bandSamples[at] = stampDark.luma;
        bandSamples[at + 1] = stampDark.blue;
        bandSamples[at + 2] = stampDark.red;
    }
    for (int cell = 0; cell < frameStamp::cells; ++cell) {
        if ((bits >> cell & 1) == 0)
            continue;
        const frameStamp::Square square = frameStamp::squareOf(cell, width, height);
        for (int y = 0; y < square.side; ++y)
            for (int x = 0; x < square.side; ++x)
                if (frameStamp::squareBrightAt(x, y, square.side))
                    bandSamples[(static_cast<std::size_t>(y + square.top) * width + x + square.left) * 3] =
                        stampBright.luma;
    }
}

Bytes MjpegFrames::splice(const Bytes& stamp) const
{
    const Layout stampLayout = layoutOf(stamp);
    // The band must be a multiple of 16 here, as restart markers lie only between block rows. A
    // band of 64 gives 4 rows, and index 3 is the marker after the fourth. Its number also fits:
    // markers count from 0 modulo 8, and the stamp itself has used 0 to 2.
    const std::size_t bandBlockRows = static_cast<std::size_t>(band / 16);
    Bytes frame(picture.begin(), picture.begin() + static_cast<long>(pictureLayout.dataStart));
    frame.insert(frame.end(), stamp.begin() + static_cast<long>(stampLayout.dataStart),
                 stamp.begin() + static_cast<long>(stampLayout.end));
    // The marker that closes the band's last block row, then the picture's rows below it.
    const std::size_t marker = pictureLayout.restartMarkers.at(bandBlockRows - 1);
    frame.insert(frame.end(), picture.begin() + static_cast<long>(marker), picture.end());
    return frame;
}

} // namespace testCameraDevice
