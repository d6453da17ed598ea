// A test-only V4L2 capture device at /dev/video0, emulated in user space: put in front of a
// program with LD_PRELOAD, it answers that program's open, ioctl, mmap and close calls for
// /dev/video0 as a USB camera's driver would, and passes every other call on. It is inert in
// every process but the one it was first loaded into (a child such as gst-plugin-scanner inherits
// the preload, not the camera).
//
//   TEST_CAMERA_SIZE         WxH of its frames (default 640x480); S_FMT answers with it whatever
//                            was asked
//   TEST_CAMERA_FORMATS      the pixel formats it offers, e.g. "YUYV,MJPG" (default YUYV); S_FMT
//                            with another gets the first
//   TEST_CAMERA_FPS          frames per second (default 30)
//   TEST_CAMERA_MAX_BUFFERS  the most buffers REQBUFS grants (default 32)
//   TEST_CAMERA_OPEN_ERROR   open fails with this errno, by name (EBUSY, ENOENT, EACCES, ENODEV,
//                            EIO) or number
//   TEST_CAMERA_UNPLUG_AFTER once the program has dequeued N frames the camera is unplugged:
//                            every later call on it fails with ENODEV
//   TEST_CAMERA_STALL_AFTER  the camera delivers N frames, then none
//   TEST_CAMERA_BROKEN_FROM  MJPEG frames from number N on are broken, in the way
//   TEST_CAMERA_BROKEN_KIND  "oversized" (default): the frame header claims 60000 x 60000
//                            pixels; "table": the first component names a quantisation table
//                            that no frame defines
//   TEST_CAMERA_LOG          a file that gets one line per event:
//                            "stream start=<us>" (CLOCK_MONOTONIC, microseconds),
//                            "frame seq=<k> captured=<us> dequeued=<us>" (times from the start of
//                            the stream; captured is when the frame's last byte arrived),
//                            "dropped seq=<k> at=<us>" (no buffer was queued when it began),
//                            and "open", "reqbufs asked=<n> granted=<n>", "stream off",
//                            "unplugged", "close", "unhandled ioctl=<hex>"
//
// USB timing: frame k arrives during [kT, (k+1)T) from the start of the stream. It is filled
// only into the buffer at the head of the queue at kT, and dropped when none is queued then; it
// can be dequeued from (k+1)T. The descriptor is an eventfd in semaphore mode whose count is
// the number of filled buffers waiting, so select and poll on it work as on a driver's.
//
// Its frames: a fixed picture (gradients and shapes) with the frame number stamped into its top
// band (FrameStamp.h). YUYV buffers get the picture once when they are made and only the stamp's
// squares per frame; MJPEG frames are the picture encoded once with a restart marker after every
// 16-row block, with only the band's blocks encoded anew per frame and spliced in.
#include "FrameStamp.h"
#include "LogLine.h"
#include "NextDefinition.h"

#include <cstdio> // before jpeglib.h, which uses FILE
#include <jpeglib.h>
#include <linux/videodev2.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const char* const devicePath = "/dev/video0";
constexpr unsigned mostBuffers = 32;

#define NEXT(name) static const auto next = nextDefinition<decltype(&name)>("testCamera", #name)

// ---- settings -------------------------------------------------------------------------------

long numberVariable(const char* name, long fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

std::string textVariable(const char* name, const char* fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? text : fallback;
}

int errnoNamed(const std::string& name)
{
    const std::pair<const char*, int> names[] = {
        {"EBUSY", EBUSY}, {"ENOENT", ENOENT}, {"EACCES", EACCES}, {"ENODEV", ENODEV}, {"EIO", EIO}};
    for (const auto& [known, value] : names)
        if (name == known)
            return value;
    return static_cast<int>(std::strtol(name.c_str(), nullptr, 10));
}

struct Settings {
    int width = 640;
    int height = 480;
    std::vector<std::uint32_t> formats;
    double framesPerSecond = 30;
    unsigned maxBuffers = mostBuffers;
    int openError = 0;
    long unplugAfter = -1;
    long stallAfter = -1;
    long brokenFrom = -1;
    bool brokenOversized = true;
    std::string logPath;

    static Settings fromEnvironment()
    {
        Settings settings;
        std::sscanf(textVariable("TEST_CAMERA_SIZE", "640x480").c_str(), "%dx%d", &settings.width,
                    &settings.height);
        const std::string formats = textVariable("TEST_CAMERA_FORMATS", "YUYV");
        for (std::size_t at = 0; at + 4 <= formats.size(); at += 5)
            settings.formats.push_back(v4l2_fourcc(formats[at], formats[at + 1], formats[at + 2],
                                                   formats[at + 3]));
        const char* fps = std::getenv("TEST_CAMERA_FPS");
        if (fps && *fps)
            settings.framesPerSecond = std::strtod(fps, nullptr);
        settings.maxBuffers = static_cast<unsigned>(
            std::clamp<long>(numberVariable("TEST_CAMERA_MAX_BUFFERS", mostBuffers), 1, mostBuffers));
        settings.openError = errnoNamed(textVariable("TEST_CAMERA_OPEN_ERROR", "0"));
        settings.unplugAfter = numberVariable("TEST_CAMERA_UNPLUG_AFTER", -1);
        settings.stallAfter = numberVariable("TEST_CAMERA_STALL_AFTER", -1);
        settings.brokenFrom = numberVariable("TEST_CAMERA_BROKEN_FROM", -1);
        settings.brokenOversized = textVariable("TEST_CAMERA_BROKEN_KIND", "oversized") != "table";
        settings.logPath = textVariable("TEST_CAMERA_LOG", "");
        return settings;
    }
};

// ---- log ------------------------------------------------------------------------------------

class EventLog {
public:
    explicit EventLog(const std::string& path)
        : descriptor(path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
    {
    }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    ~EventLog()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }

    void line(const char* format, ...) const
    {
        if (descriptor < 0)
            return;
        va_list arguments;
        va_start(arguments, format);
        writeLogLine(descriptor, format, arguments);
        va_end(arguments);
    }

private:
    int descriptor;
};

// ---- the picture ----------------------------------------------------------------------------

struct Sample {
    std::uint8_t luma, blue, red; // Y, Cb, Cr
};

constexpr Sample stampDark{16, 128, 128};
constexpr Sample stampBright{235, 128, 128};

// The fixed picture below the stamp: a diagonal gradient, a bright disc and a dark block.
Sample pictureSample(int x, int y, int width, int height)
{
    if (y < frameStamp::bandHeight(width, height))
        return stampDark;
    const long dx = x - width * 65L / 100, dy = y - height * 55L / 100;
    const long radius = std::min(width, height) * 18L / 100;
    if (dx * dx + dy * dy <= radius * radius)
        return {210, 60, 150};
    if (x >= width / 10 && x < width * 35 / 100 && y >= height * 35 / 100 && y < height * 80 / 100)
        return {30, 120, 136};
    return {static_cast<std::uint8_t>(40 + 150L * (x + y) / (width + height)),
            static_cast<std::uint8_t>(90 + 80L * x / width),
            static_cast<std::uint8_t>(170 - 80L * y / height)};
}

// ---- YUYV -----------------------------------------------------------------------------------

std::size_t yuyvBytes(int width, int height)
{
    return static_cast<std::size_t>(width) * 2 * height;
}

void writeYuyvPicture(std::uint8_t* buffer, int width, int height)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x + 1 < width; x += 2) {
            const Sample left = pictureSample(x, y, width, height);
            const Sample right = pictureSample(x + 1, y, width, height);
            std::uint8_t* pair = buffer + (static_cast<std::size_t>(y) * width + x) * 2;
            pair[0] = left.luma;
            pair[1] = static_cast<std::uint8_t>((left.blue + right.blue + 1) / 2);
            pair[2] = right.luma;
            pair[3] = static_cast<std::uint8_t>((left.red + right.red + 1) / 2);
        }
}

// Only the squares whose bit differs from the buffer's last stamp (bits before) are drawn anew;
// the band around them stays dark.
void stampYuyv(std::uint8_t* buffer, int width, int height, std::uint32_t bitsBefore, std::uint32_t bits)
{
    for (int cell = 0; cell < frameStamp::cells; ++cell) {
        if (((bits ^ bitsBefore) >> cell & 1) == 0)
            continue;
        const frameStamp::Square square = frameStamp::squareOf(cell, width, height);
        const bool set = bits >> cell & 1;
        for (int y = 0; y < square.side; ++y) {
            std::uint8_t* row = buffer + (static_cast<std::size_t>(y + square.top) * width + square.left) * 2;
            for (int x = 0; x < square.side; ++x)
                row[x * 2] = set && frameStamp::squareBrightAt(x, y, square.side) ? stampBright.luma
                                                                                  : stampDark.luma;
        }
    }
}

// ---- MJPEG ----------------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// Encodes width x height samples (rowAt(y) gives row y's Y, Cb, Cr triples) with a restart
// marker after every row of 16 x 16 blocks.
template <typename RowAt>
Bytes encodeJpeg(int width, int height, RowAt rowAt)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_YCbCr;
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

// Where the parts of an encoded picture are: the end of the headers, the restart markers in
// its entropy-coded data and its end-of-image marker.
struct JpegLayout {
    std::size_t dataStart = 0;
    std::vector<std::size_t> restartMarkers;
    std::size_t end = 0;
};

JpegLayout layoutOf(const Bytes& jpeg)
{
    JpegLayout layout;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA)
        at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    layout.dataStart = at + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    for (at = layout.dataStart; at + 1 < jpeg.size(); ++at) {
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

// The stamped frames of one size: the picture is encoded once; a frame is the band encoded for
// its number, spliced in front of the picture's blocks below the band.
class MjpegFrames {
public:
    MjpegFrames(int width, int height)
        : width(width), height(height), band(frameStamp::bandHeight(width, height)),
          picture(encodePicture(width, height)), pictureLayout(layoutOf(picture)),
          bandSamples(static_cast<std::size_t>(width) * 3 * band)
    {
    }

    // The frame into buffer (of capacity bytes); its size.
    enum class Breakage { none, oversized, table };

    std::size_t write(std::uint8_t* buffer, std::size_t capacity, std::uint32_t frameNumber, Breakage breakage)
    {
        drawBand(frameStamp::cellBits(frameNumber));
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
        const Bytes stamp = encodeJpeg(width, band, [&](int y) { return &bandSamples[rowBytes * y]; });
        Bytes frame = band == height ? stamp : splice(stamp);
        if (breakage != Breakage::none)
            breakHeader(frame, breakage);
        const std::size_t size = std::min(frame.size(), capacity);
        std::memcpy(buffer, frame.data(), size);
        return size;
    }

private:
    static Bytes encodePicture(int width, int height)
    {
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

    void drawBand(std::uint32_t bits)
    {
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

    Bytes splice(const Bytes& stamp) const
    {
        const JpegLayout stampLayout = layoutOf(stamp);
        const std::size_t bandBlockRows = static_cast<std::size_t>(band / 16);
        Bytes frame(picture.begin(), picture.begin() + static_cast<long>(pictureLayout.dataStart));
        frame.insert(frame.end(), stamp.begin() + static_cast<long>(stampLayout.dataStart),
                     stamp.begin() + static_cast<long>(stampLayout.end));
        // The marker that closes the band's last block row, then the picture's rows below it.
        const std::size_t marker = pictureLayout.restartMarkers.at(bandBlockRows - 1);
        frame.insert(frame.end(), picture.begin() + static_cast<long>(marker), picture.end());
        return frame;
    }

    // Within the JPEG decoder's limit of 65500 per side, over the image library's pixel limit.
    static constexpr unsigned claimedSide = 60000;

    // The frame header (SOF0: length, precision, height, width, components, then id, sampling
    // and table of each) claims 60000 x 60000 pixels, or its first component names quantisation
    // table 3, which no frame defines.
    static void breakHeader(Bytes& frame, Breakage breakage)
    {
        for (std::size_t at = 2; at + 12 < frame.size(); ++at)
            if (frame[at] == 0xFF && frame[at + 1] == 0xC0) {
                if (breakage == Breakage::table)
                    frame[at + 12] = 3;
                else
                    for (const std::size_t dimension : {at + 5, at + 7}) {
                        frame[dimension] = claimedSide >> 8;
                        frame[dimension + 1] = claimedSide & 0xFF;
                    }
                return;
            }
    }

    int width, height, band;
    Bytes picture;
    JpegLayout pictureLayout;
    Bytes bandSamples;
};

// ---- the device -----------------------------------------------------------------------------

long long microseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

struct Buffer {
    std::uint8_t* memory = nullptr;
    std::size_t bytesUsed = 0;
    bool queued = false; // queued or being filled or waiting to be dequeued
    std::uint32_t sequence = 0;
    std::uint32_t stampedBits = 0; // the stamp a YUYV buffer holds; its picture comes with none
    Clock::time_point captured;
};

// The memory behind the buffers: a memory file that the program maps at the buffers' offsets,
// and the camera's own mapping of it.
class BufferMemory {
public:
    BufferMemory(std::size_t bufferBytes, unsigned count)
        : stride((bufferBytes + 4095) / 4096 * 4096), size(stride * count),
          file(memfd_create("testCamera", MFD_CLOEXEC))
    {
        if (file < 0 || ftruncate(file, static_cast<off_t>(size)) != 0)
            return;
        void* mapped = mapping(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        base = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
    }
    BufferMemory(const BufferMemory&) = delete;
    BufferMemory& operator=(const BufferMemory&) = delete;
    ~BufferMemory()
    {
        if (base)
            munmap(base, size);
        if (file >= 0)
            ::close(file);
    }

    bool made() const { return base != nullptr; }
    std::uint8_t* bufferAt(unsigned index) const { return base + stride * index; }
    std::size_t offsetOf(unsigned index) const { return stride * index; }
    void* mapForProgram(void* address, std::size_t length, int protection, int flags, off_t offset) const
    {
        return mapping(address, length, protection, flags, file, offset);
    }

    static void* mapping(void* address, std::size_t length, int protection, int flags, int descriptor, off_t offset)
    {
        NEXT(mmap);
        return next(address, length, protection, flags, descriptor, offset);
    }

private:
    std::size_t stride, size;
    int file;
    std::uint8_t* base = nullptr;
};

class Camera {
public:
    Camera(Settings settings, int descriptor, bool blocking)
        : settings(std::move(settings)), descriptor(descriptor), blocking(blocking), log(this->settings.logPath),
          pixelFormat(this->settings.formats.front())
    {
        log.line("open");
    }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;
    ~Camera()
    {
        stopStream();
        log.line("close");
    }

    // 0, or the errno the call fails with.
    int control(unsigned long request, void* argument)
    {
        if (unplugged)
            return ENODEV;
        switch (request) {
        case VIDIOC_QUERYCAP: return queryCapabilities(*static_cast<v4l2_capability*>(argument));
        case VIDIOC_ENUM_FMT: return enumerateFormat(*static_cast<v4l2_fmtdesc*>(argument));
        case VIDIOC_ENUM_FRAMESIZES: return enumerateSize(*static_cast<v4l2_frmsizeenum*>(argument));
        case VIDIOC_ENUM_FRAMEINTERVALS:
            return enumerateInterval(*static_cast<v4l2_frmivalenum*>(argument));
        case VIDIOC_G_FMT: return describeFormat(*static_cast<v4l2_format*>(argument));
        case VIDIOC_TRY_FMT: return chooseFormat(*static_cast<v4l2_format*>(argument), false);
        case VIDIOC_S_FMT: return chooseFormat(*static_cast<v4l2_format*>(argument), true);
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: return describeRate(*static_cast<v4l2_streamparm*>(argument));
        case VIDIOC_G_INPUT: *static_cast<int*>(argument) = 0; return 0;
        case VIDIOC_S_INPUT: return *static_cast<int*>(argument) == 0 ? 0 : EINVAL;
        case VIDIOC_ENUMINPUT: return enumerateInput(*static_cast<v4l2_input*>(argument));
        case VIDIOC_REQBUFS: return requestBuffers(*static_cast<v4l2_requestbuffers*>(argument));
        case VIDIOC_QUERYBUF: return queryBuffer(*static_cast<v4l2_buffer*>(argument));
        case VIDIOC_QBUF: return queueBuffer(*static_cast<v4l2_buffer*>(argument));
        case VIDIOC_DQBUF: return dequeueBuffer(*static_cast<v4l2_buffer*>(argument));
        case VIDIOC_STREAMON: return startStream();
        case VIDIOC_STREAMOFF: stopStream(); return 0;
        case VIDIOC_QUERYCTRL:
        case VIDIOC_QUERY_EXT_CTRL:
        case VIDIOC_G_CTRL:
        case VIDIOC_S_CTRL:
        case VIDIOC_G_EXT_CTRLS:
        case VIDIOC_S_EXT_CTRLS:
        case VIDIOC_QUERYMENU: return EINVAL;
        default:
            log.line("unhandled ioctl=%#lx", request);
            return ENOTTY;
        }
    }

    void* map(void* address, std::size_t length, int protection, int flags, off_t offset)
    {
        if (unplugged || !memory) {
            errno = unplugged ? ENODEV : EINVAL;
            return MAP_FAILED;
        }
        return memory->mapForProgram(address, length, protection, flags, offset);
    }

private:
    bool isMjpeg() const { return pixelFormat == V4L2_PIX_FMT_MJPEG; }
    std::size_t frameBytes() const { return yuyvBytes(settings.width, settings.height); }
    Clock::duration period() const
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / settings.framesPerSecond));
    }

    int queryCapabilities(v4l2_capability& capability) const
    {
        capability = {};
        std::snprintf(reinterpret_cast<char*>(capability.driver), sizeof capability.driver, "testcamera");
        std::snprintf(reinterpret_cast<char*>(capability.card), sizeof capability.card, "Test camera");
        std::snprintf(reinterpret_cast<char*>(capability.bus_info), sizeof capability.bus_info,
                      "usb-test-1");
        capability.version = 0x060100;
        capability.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        capability.capabilities = capability.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }

    int enumerateFormat(v4l2_fmtdesc& description) const
    {
        if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description.index >= settings.formats.size())
            return EINVAL;
        const std::uint32_t format = settings.formats[description.index];
        const std::uint32_t index = description.index;
        description = {};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        description.pixelformat = format;
        description.flags = format == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        std::snprintf(reinterpret_cast<char*>(description.description), sizeof description.description,
                      "%s", format == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG" : "YUYV 4:2:2");
        return 0;
    }

    bool offers(std::uint32_t format) const
    {
        return std::find(settings.formats.begin(), settings.formats.end(), format) != settings.formats.end();
    }

    int enumerateSize(v4l2_frmsizeenum& size) const
    {
        if (size.index != 0 || !offers(size.pixel_format))
            return EINVAL;
        size.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size.discrete = {static_cast<std::uint32_t>(settings.width), static_cast<std::uint32_t>(settings.height)};
        return 0;
    }

    v4l2_fract timePerFrame() const { return {1000, static_cast<std::uint32_t>(settings.framesPerSecond * 1000 + 0.5)}; }

    int enumerateInterval(v4l2_frmivalenum& interval) const
    {
        if (interval.index != 0 || !offers(interval.pixel_format) ||
            interval.width != static_cast<std::uint32_t>(settings.width) ||
            interval.height != static_cast<std::uint32_t>(settings.height))
            return EINVAL;
        interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        interval.discrete = timePerFrame();
        return 0;
    }

    int describeFormat(v4l2_format& format) const
    {
        if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return EINVAL;
        v4l2_pix_format& pixels = format.fmt.pix;
        pixels = {};
        pixels.width = static_cast<std::uint32_t>(settings.width);
        pixels.height = static_cast<std::uint32_t>(settings.height);
        pixels.pixelformat = pixelFormat;
        pixels.field = V4L2_FIELD_NONE;
        pixels.bytesperline = isMjpeg() ? 0 : static_cast<std::uint32_t>(settings.width * 2);
        pixels.sizeimage = static_cast<std::uint32_t>(frameBytes());
        pixels.colorspace = V4L2_COLORSPACE_SRGB;
        return 0;
    }

    int chooseFormat(v4l2_format& format, bool set)
    {
        if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return EINVAL;
        const std::uint32_t asked = format.fmt.pix.pixelformat;
        const std::uint32_t chosen = offers(asked) ? asked : settings.formats.front();
        if (set && memory && chosen != pixelFormat)
            return EBUSY;
        const std::uint32_t before = pixelFormat;
        pixelFormat = chosen;
        describeFormat(format);
        if (!set)
            pixelFormat = before;
        return 0;
    }

    int describeRate(v4l2_streamparm& parameters) const
    {
        if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return EINVAL;
        parameters.parm.capture = {};
        parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parameters.parm.capture.timeperframe = timePerFrame();
        parameters.parm.capture.readbuffers = 0;
        return 0;
    }

    int enumerateInput(v4l2_input& input) const
    {
        if (input.index != 0)
            return EINVAL;
        input = {};
        std::snprintf(reinterpret_cast<char*>(input.name), sizeof input.name, "Camera 1");
        input.type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }

    int requestBuffers(v4l2_requestbuffers& request)
    {
        if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request.memory != V4L2_MEMORY_MMAP)
            return EINVAL;
        if (streaming)
            return EBUSY;
        const unsigned asked = request.count;
        buffers.clear();
        memory.reset();
        const unsigned granted = std::min(asked, settings.maxBuffers);
        if (granted > 0) {
            memory = std::make_unique<BufferMemory>(frameBytes(), granted);
            if (!memory->made()) {
                memory.reset();
                return ENOMEM;
            }
            buffers.resize(granted);
            for (unsigned index = 0; index < granted; ++index)
                prepareBuffer(index);
        }
        request.count = granted;
        request.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
        log.line("reqbufs asked=%u granted=%u", asked, granted);
        return 0;
    }

    // A YUYV buffer gets the picture now, so that a frame changes only its stamp.
    void prepareBuffer(unsigned index)
    {
        buffers[index].memory = memory->bufferAt(index);
        if (isMjpeg()) {
            if (!mjpeg)
                mjpeg = std::make_unique<MjpegFrames>(settings.width, settings.height);
        } else {
            writeYuyvPicture(buffers[index].memory, settings.width, settings.height);
        }
    }

    void describeBuffer(unsigned index, v4l2_buffer& buffer) const
    {
        const Buffer& state = buffers[index];
        buffer = {};
        buffer.index = index;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.m.offset = static_cast<std::uint32_t>(memory->offsetOf(index));
        buffer.length = static_cast<std::uint32_t>(frameBytes());
        buffer.bytesused = static_cast<std::uint32_t>(state.bytesUsed);
        buffer.field = V4L2_FIELD_NONE;
        buffer.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC |
                       (state.queued ? V4L2_BUF_FLAG_QUEUED : 0);
        buffer.sequence = state.sequence;
        const long long at = microseconds(state.captured.time_since_epoch());
        buffer.timestamp.tv_sec = at / 1000000;
        buffer.timestamp.tv_usec = at % 1000000;
    }

    int queryBuffer(v4l2_buffer& buffer) const
    {
        if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.index >= buffers.size())
            return EINVAL;
        describeBuffer(buffer.index, buffer);
        return 0;
    }

    int queueBuffer(v4l2_buffer& buffer)
    {
        if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP ||
            buffer.index >= buffers.size())
            return EINVAL;
        const std::lock_guard lock(mutex);
        if (buffers[buffer.index].queued)
            return EINVAL;
        buffers[buffer.index].queued = true;
        queued.push_back(buffer.index);
        describeBuffer(buffer.index, buffer);
        return 0;
    }

    int dequeueBuffer(v4l2_buffer& buffer)
    {
        if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP)
            return EINVAL;
        std::unique_lock lock(mutex);
        if (!streaming)
            return EINVAL;
        while (filled.empty()) {
            if (!blocking)
                return EAGAIN;
            frameReady.wait(lock);
            if (unplugged)
                return ENODEV;
        }
        const unsigned index = filled.front();
        filled.pop_front();
        std::uint64_t one = 0;
        [[maybe_unused]] const ssize_t got = ::read(descriptor, &one, sizeof one);
        buffers[index].queued = false;
        describeBuffer(index, buffer);
        const Clock::time_point now = Clock::now();
        log.line("frame seq=%u captured=%lld dequeued=%lld", buffers[index].sequence,
                 microseconds(buffers[index].captured - streamStart), microseconds(now - streamStart));
        if (settings.unplugAfter >= 0 && ++dequeued >= settings.unplugAfter)
            unplug();
        return 0;
    }

    void unplug()
    {
        unplugged = true;
        log.line("unplugged");
        const std::uint64_t wake = 1;
        [[maybe_unused]] const ssize_t put = ::write(descriptor, &wake, sizeof wake);
        clockStops.notify_all();
        frameReady.notify_all();
    }

    int startStream()
    {
        if (buffers.empty())
            return EINVAL;
        const std::lock_guard lock(mutex);
        if (streaming)
            return 0;
        streaming = true;
        stopping = false;
        streamStart = Clock::now();
        log.line("stream start=%lld", microseconds(streamStart.time_since_epoch()));
        frameClock = std::thread([this] { runFrameClock(); });
        return 0;
    }

    void stopStream()
    {
        {
            const std::lock_guard lock(mutex);
            if (!streaming)
                return;
            stopping = true;
        }
        clockStops.notify_all();
        frameClock.join();
        const std::lock_guard lock(mutex);
        streaming = false;
        for (Buffer& buffer : buffers)
            buffer.queued = false;
        queued.clear();
        filled.clear();
        std::uint64_t one = 0;
        while (::read(descriptor, &one, sizeof one) > 0) {
        }
        log.line("stream off");
    }

    // Frame k arrives during [kT, (k+1)T): at kT the previous frame is handed over and the
    // buffer at the head of the queue, if any, is taken for frame k.
    void runFrameClock()
    {
        constexpr unsigned none = mostBuffers;
        unsigned arriving = none;
        std::unique_lock lock(mutex);
        for (std::uint32_t frame = 0;; ++frame) {
            const Clock::time_point boundary = streamStart + period() * frame;
            if (clockStops.wait_until(lock, boundary, [this] { return stopping || unplugged; }))
                return;
            if (arriving != none)
                handOver(arriving, boundary);
            arriving = none;
            if (settings.stallAfter >= 0 && frame >= settings.stallAfter)
                continue;
            if (queued.empty()) {
                log.line("dropped seq=%u at=%lld", frame, microseconds(boundary - streamStart));
                continue;
            }
            arriving = queued.front();
            queued.pop_front();
            lock.unlock();
            fill(arriving, frame);
            lock.lock();
        }
    }

    void handOver(unsigned index, Clock::time_point captured)
    {
        buffers[index].captured = captured;
        filled.push_back(index);
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(descriptor, &one, sizeof one);
        frameReady.notify_all();
    }

    // Runs without the lock: a buffer being filled is in no queue the program can reach.
    void fill(unsigned index, std::uint32_t frame)
    {
        Buffer& buffer = buffers[index];
        buffer.sequence = frame;
        if (isMjpeg()) {
            using Breakage = MjpegFrames::Breakage;
            const bool broken = settings.brokenFrom >= 0 && frame >= settings.brokenFrom;
            const Breakage breakage = !broken ? Breakage::none
                                      : settings.brokenOversized ? Breakage::oversized
                                                                 : Breakage::table;
            buffer.bytesUsed = mjpeg->write(buffer.memory, frameBytes(), frame, breakage);
        } else {
            const std::uint32_t bits = frameStamp::cellBits(frame);
            stampYuyv(buffer.memory, settings.width, settings.height, buffer.stampedBits, bits);
            buffer.stampedBits = bits;
            buffer.bytesUsed = frameBytes();
        }
    }

    const Settings settings;
    const int descriptor;
    const bool blocking; // opened without O_NONBLOCK: DQBUF waits for a frame
    const EventLog log;
    std::uint32_t pixelFormat;
    std::unique_ptr<BufferMemory> memory;
    std::unique_ptr<MjpegFrames> mjpeg;
    std::vector<Buffer> buffers;

    std::mutex mutex;
    std::condition_variable clockStops, frameReady;
    std::deque<unsigned> queued, filled;
    bool streaming = false;
    bool stopping = false;
    std::atomic<bool> unplugged{false};
    long dequeued = 0;
    Clock::time_point streamStart;
    std::thread frameClock;
};

// ---- the one open camera --------------------------------------------------------------------

// The descriptor of the open camera, or -1: read first by every call that passes through.
std::atomic<int> cameraDescriptor{-1};

std::mutex& cameraMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<Camera>& openCamera()
{
    static std::unique_ptr<Camera> camera;
    return camera;
}

// The camera lives only in the process that loaded this library first: its process id is
// handed down in the environment, where a child finds its parent's. Decided when the library is
// loaded, before the process can start a child.
bool& ownProcess()
{
    static bool own = [] {
        const std::string self = std::to_string(getpid());
        const char* owner = std::getenv("TEST_CAMERA_PROCESS");
        if (!owner || !*owner) {
            setenv("TEST_CAMERA_PROCESS", self.c_str(), 1);
            return true;
        }
        return self == owner;
    }();
    return own;
}

// A child forked from the program without exec (a library's helper, which may close every
// descriptor before it execs) has the camera's memory but not its frame clock: there the
// descriptor is an ordinary eventfd and the camera's copy is left alone, never destroyed.
void forgetCameraInChild()
{
    ownProcess() = false;
    cameraDescriptor = -1;
    [[maybe_unused]] Camera* leftAlone = openCamera().release();
}

[[maybe_unused]] __attribute__((constructor)) void decideOwnProcess()
{
    ownProcess();
    pthread_atfork(nullptr, nullptr, forgetCameraInChild);
}

bool isCameraPath(const char* path)
{
    return path && std::strcmp(path, devicePath) == 0 && ownProcess();
}

bool isCamera(int descriptor)
{
    return descriptor >= 0 && descriptor == cameraDescriptor.load(std::memory_order_relaxed);
}

int openTheCamera(int flags)
{
    const Settings settings = Settings::fromEnvironment();
    const std::lock_guard lock(cameraMutex());
    if (settings.openError != 0) {
        EventLog(settings.logPath).line("open failed errno=%d", settings.openError);
        errno = settings.openError;
        return -1;
    }
    if (openCamera()) {
        errno = EBUSY;
        return -1;
    }
    const int descriptor = eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK |
                                          ((flags & O_CLOEXEC) ? EFD_CLOEXEC : 0));
    if (descriptor < 0)
        return -1;
    openCamera() = std::make_unique<Camera>(settings, descriptor, !(flags & O_NONBLOCK));
    cameraDescriptor = descriptor;
    return descriptor;
}

// An intercepted call on the camera's descriptor, made under the camera lock.
template <typename Call>
auto withCamera(Call call)
{
    const std::lock_guard lock(cameraMutex());
    return call(*openCamera());
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    NEXT(open);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return isCameraPath(path) ? openTheCamera(flags) : next(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    NEXT(open64);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return isCameraPath(path) ? openTheCamera(flags) : next(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    NEXT(openat);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
    va_end(arguments);
    return isCameraPath(path) ? openTheCamera(flags) : next(folder, path, flags, mode);
}

int ioctl(int descriptor, unsigned long request, ...) noexcept
{
    NEXT(ioctl);
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (!isCamera(descriptor))
        return next(descriptor, request, argument);
    // The camera's ioctls may block (a blocking DQBUF); they take only the camera's own lock.
    Camera* camera = nullptr;
    {
        const std::lock_guard lock(cameraMutex());
        camera = openCamera().get();
    }
    const int error = camera ? camera->control(request, argument) : EBADF;
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}

void* mmap(void* address, size_t length, int protection, int flags, int descriptor, off_t offset) noexcept
{
    if (!isCamera(descriptor)) {
        NEXT(mmap);
        return next(address, length, protection, flags, descriptor, offset);
    }
    return withCamera([&](Camera& camera) { return camera.map(address, length, protection, flags, offset); });
}

void* mmap64(void* address, size_t length, int protection, int flags, int descriptor, off64_t offset) noexcept
{
    if (!isCamera(descriptor)) {
        NEXT(mmap64);
        return next(address, length, protection, flags, descriptor, offset);
    }
    return withCamera([&](Camera& camera) { return camera.map(address, length, protection, flags, offset); });
}

int close(int descriptor)
{
    NEXT(close);
    if (isCamera(descriptor)) {
        const std::lock_guard lock(cameraMutex());
        cameraDescriptor = -1;
        openCamera().reset();
    }
    return next(descriptor);
}

} // extern "C"
