#pragma once

#include "BufferMemory.h"
#include "DeviceSettings.h"
#include "EventLog.h"
#include "MjpegFrames.h"

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testCameraDevice {

using Clock = std::chrono::steady_clock;

// The open test camera: a USB camera's driver as its ioctls and mmap see it.
//
// USB timing: frame k arrives during [kT, (k+1)T) from the start of the stream. It is filled
// only into the buffer at the head of the queue at kT, and dropped when none is queued then; it
// can be dequeued from (k+1)T. Its readiness descriptor is an eventfd in semaphore mode whose
// count is the number of filled buffers waiting: the descriptors the program holds are duplicates
// of it, so that select and poll on them work as on a driver's.
//
// YUYV buffers get the picture once when they are made and only the stamp's squares per frame;
// MJPEG frames are made by MjpegFrames.
class EmulatedCamera {
public:
    // blocking: opened without O_NONBLOCK, so that DQBUF waits for a frame.
    EmulatedCamera(DeviceSettings settings, bool blocking);
    EmulatedCamera(const EmulatedCamera&) = delete;
    EmulatedCamera& operator=(const EmulatedCamera&) = delete;
    ~EmulatedCamera();

    bool made() const { return readiness >= 0; }
    int readinessDescriptor() const { return readiness; }
    // 0, or the errno the call fails with.
    int control(unsigned long request, void* argument);
    void* map(void* address, std::size_t length, int protection, int flags, off_t offset);

private:
    struct Buffer {
        std::uint8_t* memory = nullptr;
        std::size_t bytesUsed = 0;
        bool queued = false; // queued or being filled or waiting to be dequeued
        std::uint32_t sequence = 0;
        std::uint32_t stampedBits = 0; // the stamp a YUYV buffer holds; its picture comes with none
        Clock::time_point captured;
    };

    bool isMjpeg() const { return pixelFormat == V4L2_PIX_FMT_MJPEG; }
    std::size_t frameBytes() const;
    Clock::duration period() const;
    v4l2_fract timePerFrame() const;
    bool offers(std::uint32_t format) const;
    bool offers(std::uint32_t format, std::uint32_t width, std::uint32_t height) const;
    // The offered size closest to width x height.
    FrameSize nearestSize(std::uint32_t width, std::uint32_t height) const;

    int queryCapabilities(v4l2_capability& capability) const;
    int enumerateFormat(v4l2_fmtdesc& description) const;
    int enumerateSize(v4l2_frmsizeenum& size) const;
    int enumerateInterval(v4l2_frmivalenum& interval) const;
    int describeFormat(v4l2_format& format) const;
    int chooseFormat(v4l2_format& format, bool set);
    int describeRate(v4l2_streamparm& parameters) const;
    int enumerateInput(v4l2_input& input) const;
    int requestBuffers(v4l2_requestbuffers& request);
    // A YUYV buffer gets the picture now, so that a frame changes only its stamp.
    void prepareBuffer(unsigned index);
    void describeBuffer(unsigned index, v4l2_buffer& buffer) const;
    int queryBuffer(v4l2_buffer& buffer) const;
    int queueBuffer(v4l2_buffer& buffer);
    int dequeueBuffer(v4l2_buffer& buffer);
    void unplug();
    int startStream();
    void stopStream();
    // Frame k arrives during [kT, (k+1)T): at kT the previous frame is handed over and the
    // buffer at the head of the queue, if any, is taken for frame k.
    void runFrameClock();
    void handOver(unsigned index, Clock::time_point captured);
    // Runs without the lock: a buffer being filled is in no queue the program can reach.
    void fill(unsigned index, std::uint32_t frame);

    const DeviceSettings settings;
    const int readiness;
    const bool blocking;
    const EventLog log;
    std::uint32_t pixelFormat;
    FrameSize size;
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

} // namespace testCameraDevice
