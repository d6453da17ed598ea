/*
 * Answers V4L2 requests for one open camera while a clock thread plays the part of the sensor. A
 * buffer's index goes from queueBuffer into queued, is taken by runFrameClock and filled, then
 * goes through handOver into filled, where dequeueBuffer picks it up for the program. The mutex
 * guards both queues and the stream's state, and the eventfd's count tells pollers how many frames
 * wait. Buffers have to be requested before the stream can start, and cannot be requested again
 * until it stops.
 */
#include "EmulatedCamera.h"

#include "CameraPicture.h"
#include "FrameStamp.h"

#include <sys/eventfd.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace testCameraDevice {

namespace {

long long microseconds(Clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

} // namespace

// The parameter is moved from and hides the member, so later initialisers read this->settings;
// that works because settings is declared first in the class. Both the format list and the size
// list must have an entry for front(). If eventfd fails, readiness is -1 and made() reports it.
EmulatedCamera::EmulatedCamera(DeviceSettings settings, bool blocking)
    : settings(std::move(settings)), readiness(eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC)),
      blocking(blocking), log(this->settings.logPath), pixelFormat(this->settings.formats.front()),
      size(this->settings.sizes.front())
{
    log.line("open");
}

// The clock thread must be joined before the members it uses are destroyed and before the eventfd
// it writes to is closed. Destroying a std::thread that is still joinable would end the process.
EmulatedCamera::~EmulatedCamera()
{
    stopStream();
    log.line("close");
    if (readiness >= 0)
        ::close(readiness);
}

// The YUYV size serves both formats: it sizes the buffer memory and is reported as sizeimage and
// buffer length, for MJPEG too. At 640x480 it is 614400 bytes.
std::size_t EmulatedCamera::frameBytes() const
{
    return yuyvBytes(size.width, size.height);
}

// Errors are returned as errno values and errno itself is left alone, unlike in map. Once the
// camera is unplugged every request fails here, STREAMOFF included, so the stream is then ended by
// the destructor.
int EmulatedCamera::control(unsigned long request, void* argument)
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
    // Setting the rate answers just like reading it: the asked interval is overwritten with the
    // fixed one, which tells the program what it really gets.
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
    // The camera has no controls, so any query for one is answered as an unknown control rather
    // than an unknown request.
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

// Fails the way mmap does, with MAP_FAILED and errno set. There is nothing to map until
// requestBuffers has made the memory.
void* EmulatedCamera::map(void* address, std::size_t length, int protection, int flags, off_t offset)
{
    if (unplugged || !memory) {
        errno = unplugged ? ENODEV : EINVAL;
        return MAP_FAILED;
    }
    return memory->mapForProgram(address, length, protection, flags, offset);
}

Clock::duration EmulatedCamera::period() const
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / settings.framesPerSecond));
}

int EmulatedCamera::queryCapabilities(v4l2_capability& capability) const
{
    capability = {};
    std::snprintf(reinterpret_cast<char*>(capability.driver), sizeof capability.driver, "testcamera");
    std::snprintf(reinterpret_cast<char*>(capability.card), sizeof capability.card, "Test camera");
    std::snprintf(reinterpret_cast<char*>(capability.bus_info), sizeof capability.bus_info,
                  "usb-test-1");
    capability.version = 0x060100;
    capability.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    // V4L2_CAP_DEVICE_CAPS tells the program that the device_caps field is filled in.
    capability.capabilities = capability.device_caps | V4L2_CAP_DEVICE_CAPS;
    return 0;
}

int EmulatedCamera::enumerateFormat(v4l2_fmtdesc& description) const
{
    // Programs count the index up from 0 until they get EINVAL, so the error past the last entry
    // is what ends their listing.
    if (description.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description.index >= settings.formats.size())
        return EINVAL;
    const std::uint32_t format = settings.formats[description.index];
    // The index is saved because the whole structure, including the caller's input, is zeroed
    // next.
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

bool EmulatedCamera::offers(std::uint32_t format) const
{
    return std::find(settings.formats.begin(), settings.formats.end(), format) != settings.formats.end();
}

// True only for an exactly offered size: a listed size is at distance 0 and so is its own nearest.
// With only 640x480 offered, 650x480 finds 640x480, differs from it and is refused.
bool EmulatedCamera::offers(std::uint32_t format, std::uint32_t width, std::uint32_t height) const
{
    const FrameSize nearest = nearestSize(width, height);
    return offers(format) && static_cast<std::uint32_t>(nearest.width) == width &&
           static_cast<std::uint32_t>(nearest.height) == height;
}

FrameSize EmulatedCamera::nearestSize(std::uint32_t width, std::uint32_t height) const
{
    // The distance is the sum of the width and height differences. Asked for 800x600, 640x480
    // scores 160 + 120 = 280 and 1280x720 scores 480 + 120 = 600, so the first wins. The casts to
    // long keep the unsigned subtraction from wrapping, and on a tie the size listed first is
    // taken.
    const auto distance = [&](const FrameSize& offered) {
        return std::abs(static_cast<long>(width) - offered.width) + std::abs(static_cast<long>(height) - offered.height);
    };
    return *std::min_element(settings.sizes.begin(), settings.sizes.end(),
                             [&](const FrameSize& a, const FrameSize& b) { return distance(a) < distance(b); });
}

v4l2_fract EmulatedCamera::timePerFrame() const
{
    // A numerator of 1000 keeps three decimals of the rate: 29.97 frames per second becomes
    // 1000/29970. Adding 0.5 rounds to the nearest whole number.
    return {1000, static_cast<std::uint32_t>(settings.framesPerSecond * 1000 + 0.5)};
}

int EmulatedCamera::enumerateSize(v4l2_frmsizeenum& description) const
{
    if (description.index >= settings.sizes.size() || !offers(description.pixel_format))
        return EINVAL;
    const FrameSize& offered = settings.sizes[description.index];
    description.type = V4L2_FRMSIZE_TYPE_DISCRETE;
    description.discrete = {static_cast<std::uint32_t>(offered.width), static_cast<std::uint32_t>(offered.height)};
    return 0;
}

int EmulatedCamera::enumerateInterval(v4l2_frmivalenum& interval) const
{
    if (interval.index != 0 || !offers(interval.pixel_format, interval.width, interval.height))
        return EINVAL;
    interval.type = V4L2_FRMIVAL_TYPE_DISCRETE;
    interval.discrete = timePerFrame();
    return 0;
}

int EmulatedCamera::describeFormat(v4l2_format& format) const
{
    if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return EINVAL;
    v4l2_pix_format& pixels = format.fmt.pix;
    pixels = {};
    pixels.width = static_cast<std::uint32_t>(size.width);
    pixels.height = static_cast<std::uint32_t>(size.height);
    pixels.pixelformat = pixelFormat;
    pixels.field = V4L2_FIELD_NONE;
    // A compressed picture has no fixed row length, so it is reported as 0.
    pixels.bytesperline = isMjpeg() ? 0 : static_cast<std::uint32_t>(size.width * 2);
    pixels.sizeimage = static_cast<std::uint32_t>(frameBytes());
    pixels.colorspace = V4L2_COLORSPACE_SRGB;
    return 0;
}

// The offered format and size nearest to those asked; set: they are the camera's from now on.
int EmulatedCamera::chooseFormat(v4l2_format& format, bool set)
{
    if (format.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return EINVAL;
    const std::uint32_t asked = format.fmt.pix.pixelformat;
    // An unknown format is not an error: the first offered one is put in its place and the reply
    // shows the program what it got.
    const std::uint32_t chosenFormat = offers(asked) ? asked : settings.formats.front();
    const FrameSize chosenSize = nearestSize(format.fmt.pix.width, format.fmt.pix.height);
    const bool changes = chosenFormat != pixelFormat || chosenSize.width != size.width || chosenSize.height != size.height;
    // Existing buffers were sized and painted for the current format, so a change must wait until
    // they are freed. Setting the same format again is allowed.
    if (set && memory && changes)
        return EBUSY;
    const std::uint32_t formatBefore = pixelFormat;
    const FrameSize sizeBefore = size;
    pixelFormat = chosenFormat;
    size = chosenSize;
    describeFormat(format);
    if (set) {
        // The format code holds its first character in the lowest byte, so on a little-endian
        // machine its memory reads as the four letters. The precision of 4 is needed because no
        // terminator follows them.
        log.line("format %dx%d %.4s", size.width, size.height, reinterpret_cast<const char*>(&pixelFormat));
        return 0;
    }
    pixelFormat = formatBefore;
    size = sizeBefore;
    return 0;
}

int EmulatedCamera::describeRate(v4l2_streamparm& parameters) const
{
    if (parameters.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return EINVAL;
    parameters.parm.capture = {};
    parameters.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    parameters.parm.capture.timeperframe = timePerFrame();
    parameters.parm.capture.readbuffers = 0;
    return 0;
}

int EmulatedCamera::enumerateInput(v4l2_input& input) const
{
    if (input.index != 0)
        return EINVAL;
    input = {};
    std::snprintf(reinterpret_cast<char*>(input.name), sizeof input.name, "Camera 1");
    input.type = V4L2_INPUT_TYPE_CAMERA;
    return 0;
}

// A request replaces any earlier buffers, and a count of 0 just frees them. The granted count is
// written back and may be lower than asked: 40 with a limit of 32 gives 32.
int EmulatedCamera::requestBuffers(v4l2_requestbuffers& request)
{
    if (request.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || request.memory != V4L2_MEMORY_MMAP)
        return EINVAL;
    if (streaming)
        return EBUSY;
    const unsigned asked = request.count;
    // The entries point into memory, so they go before it does.
    buffers.clear();
    memory.reset();
    const unsigned granted = std::min(asked, settings.maxBuffers);
    if (granted > 0) {
        memory = std::make_unique<BufferMemory>(frameBytes(), granted);
        // After a failure both memory and buffers are empty, so map and startStream refuse until a
        // later request succeeds.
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

void EmulatedCamera::prepareBuffer(unsigned index)
{
    buffers[index].memory = memory->bufferAt(index);
    if (isMjpeg()) {
        // One generator serves all the buffers and is kept across requests; it is made anew only
        // when the frame size has changed.
        if (!mjpeg || mjpeg->frameWidth() != size.width || mjpeg->frameHeight() != size.height)
            mjpeg = std::make_unique<MjpegFrames>(size.width, size.height);
    } else {
        // The fresh picture carries no marks, which matches the stampedBits of 0 in a new Buffer.
        writeYuyvPicture(buffers[index].memory, size.width, size.height);
    }
}

void EmulatedCamera::describeBuffer(unsigned index, v4l2_buffer& buffer) const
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
    // The time is split into whole seconds and the rest: 5033333 microseconds become 5 s and 33333
    // us. A buffer that has held no frame yet shows 0.
    const long long at = microseconds(state.captured.time_since_epoch());
    buffer.timestamp.tv_sec = at / 1000000;
    buffer.timestamp.tv_usec = at % 1000000;
}

int EmulatedCamera::queryBuffer(v4l2_buffer& buffer) const
{
    if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.index >= buffers.size())
        return EINVAL;
    describeBuffer(buffer.index, buffer);
    return 0;
}

// Works before the stream starts too, and buffers queued then take the first frames in the order
// they were queued.
int EmulatedCamera::queueBuffer(v4l2_buffer& buffer)
{
    if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP ||
        buffer.index >= buffers.size())
        return EINVAL;
    const std::lock_guard lock(mutex);
    // The flag stays set from here until the buffer is dequeued or the stream stops, so one index
    // can never be waiting twice.
    if (buffers[buffer.index].queued)
        return EINVAL;
    buffers[buffer.index].queued = true;
    queued.push_back(buffer.index);
    describeBuffer(buffer.index, buffer);
    return 0;
}

int EmulatedCamera::dequeueBuffer(v4l2_buffer& buffer)
{
    if (buffer.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer.memory != V4L2_MEMORY_MMAP)
        return EINVAL;
    std::unique_lock lock(mutex);
    if (!streaming)
        return EINVAL;
    // A loop, since a wait may wake without a frame. A non-blocking camera returns EAGAIN instead
    // of waiting.
    while (filled.empty()) {
        if (!blocking)
            return EAGAIN;
        frameReady.wait(lock);
        if (unplugged)
            return ENODEV;
    }
    const unsigned index = filled.front();
    filled.pop_front();
    // In semaphore mode a read takes exactly one from the count, which pairs with the one handOver
    // added for this frame.
    std::uint64_t one = 0;
    [[maybe_unused]] const ssize_t got = ::read(readiness, &one, sizeof one);
    // Cleared before describing, so that the reply no longer carries the queued flag.
    buffers[index].queued = false;
    describeBuffer(index, buffer);
    const Clock::time_point now = Clock::now();
    log.line("frame seq=%u captured=%lld dequeued=%lld", buffers[index].sequence,
             microseconds(buffers[index].captured - streamStart), microseconds(now - streamStart));
    // With unplugAfter at 3, the third frame is still delivered with success and the requests
    // after it get ENODEV.
    if (settings.unplugAfter >= 0 && ++dequeued >= settings.unplugAfter)
        unplug();
    return 0;
}

// Called by dequeueBuffer with the mutex held. The extra count, which belongs to no frame, makes
// the descriptor readable, so a program waiting in poll wakes and meets ENODEV on its next
// request. The notifications end the clock thread and release blocked dequeues.
void EmulatedCamera::unplug()
{
    unplugged = true;
    log.line("unplugged");
    const std::uint64_t wake = 1;
    [[maybe_unused]] const ssize_t put = ::write(readiness, &wake, sizeof wake);
    clockStops.notify_all();
    frameReady.notify_all();
}

int EmulatedCamera::startStream()
{
    if (buffers.empty())
        return EINVAL;
    const std::lock_guard lock(mutex);
    // Starting a running stream succeeds without a second thread or a new start time.
    if (streaming)
        return 0;
    streaming = true;
    stopping = false;
    streamStart = Clock::now();
    log.line("stream start=%lld", microseconds(streamStart.time_since_epoch()));
    // The new thread first waits for the mutex held here, so it sees the start time and flags
    // already set.
    frameClock = std::thread([this] { runFrameClock(); });
    return 0;
}

void EmulatedCamera::stopStream()
{
    {
        // The lock covers only this block: the clock thread needs the mutex to notice stopping and
        // return, so joining with it held would deadlock.
        const std::lock_guard lock(mutex);
        if (!streaming)
            return;
        stopping = true;
    }
    clockStops.notify_all();
    frameClock.join();
    const std::lock_guard lock(mutex);
    streaming = false;
    // Buffers keep their memory and their stamps but all return to the program, which must queue
    // them again before the next start.
    for (Buffer& buffer : buffers)
        buffer.queued = false;
    queued.clear();
    filled.clear();
    // Whatever the program set on its descriptors (they share the eventfd's flags), a read of a
    // readable eventfd does not block.
    pollfd waiting{readiness, POLLIN, 0};
    std::uint64_t one = 0;
    // Each read takes only one, so three undelivered frames need three passes. A count left over
    // would make the next stream look ready before its first frame.
    while (poll(&waiting, 1, 0) == 1 && ::read(readiness, &one, sizeof one) > 0) {
    }
    log.line("stream off");
}

void EmulatedCamera::runFrameClock()
{
    constexpr unsigned none = mostBuffers;
    unsigned arriving = none;
    std::unique_lock lock(mutex);
    for (std::uint32_t frame = 0;; ++frame) {
        // Counted from the stream's start rather than from the previous frame, so late wake-ups do
        // not add up. After a delay the past boundaries return at once and the thread catches up.
        const Clock::time_point boundary = streamStart + period() * frame;
        // The lock is released while waiting. On a stop or unplug the thread returns before
        // handing over, so a frame still arriving is discarded.
        if (clockStops.wait_until(lock, boundary, [this] { return stopping || unplugged; }))
            return;
        if (arriving != none)
            handOver(arriving, boundary);
        arriving = none;
        // The check comes after the hand-over: with stallAfter at 5, frames 0 to 4 are delivered,
        // and after that the clock runs on while queued buffers stay where they are.
        if (settings.stallAfter >= 0 && frame >= settings.stallAfter)
            continue;
        // A dropped frame still uses up its number, so the program sees a gap in the sequence.
        if (queued.empty()) {
            log.line("dropped seq=%u at=%lld", frame, microseconds(boundary - streamStart));
            continue;
        }
        arriving = queued.front();
        queued.pop_front();
        // Filling without the lock lets the program queue and dequeue other buffers meanwhile.
        lock.unlock();
        fill(arriving, frame);
        lock.lock();
    }
}

// Needs the mutex held. The capture time is the boundary at which the frame ended: frame 0 at 30
// frames per second is stamped about 33 ms after the start.
void EmulatedCamera::handOver(unsigned index, Clock::time_point captured)
{
    buffers[index].captured = captured;
    filled.push_back(index);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(readiness, &one, sizeof one);
    frameReady.notify_all();
}

void EmulatedCamera::fill(unsigned index, std::uint32_t frame)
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
        // The buffer's own last stamp is compared, since a buffer does not get every frame. Going
        // from frame 1 (0xB001) to frame 5 (0xF005) changes 0x4004, so only cells 2 and 14 are
        // redrawn.
        stampYuyv(buffer.memory, size.width, size.height, buffer.stampedBits, bits);
        buffer.stampedBits = bits;
        buffer.bytesUsed = frameBytes();
    }
}

} // namespace testCameraDevice
