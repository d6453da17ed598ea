// A test-only V4L2 capture device at /dev/video0, emulated in user space: put in front of a
// program with LD_PRELOAD, it answers that program's open, ioctl, mmap and close calls for
// /dev/video0 as a USB camera's driver would, and passes every other call on. stat and its
// relatives (for the path, and for the descriptor) describe it as a character device of the video
// class, and duplicates of its descriptor (dup, dup2, dup3, fcntl F_DUPFD and F_DUPFD_CLOEXEC)
// reach the same camera, which closes with the last of them. It is inert in every process but the
// one it was first loaded into (a child such as gst-plugin-scanner inherits the preload, not the
// camera).
//
// This file holds the interposed calls; the device and its ioctls are EmulatedCamera, its frames
// CameraPicture and MjpegFrames, its settings DeviceSettings.
//
//   TEST_CAMERA_SIZE         WxH of its frames (default 640x480), or several, "WxH,WxH,...": it
//                            offers them all and opens with the first; S_FMT and TRY_FMT answer
//                            with the offered size nearest to the one asked
//   TEST_CAMERA_FORMATS      the pixel formats it offers, e.g. "YUYV,MJPG" (default YUYV); S_FMT
//                            with another gets the first
//   TEST_CAMERA_FPS          frames per second (default 30)
//   TEST_CAMERA_MAX_BUFFERS  the most buffers REQBUFS grants (default 32)
//   TEST_CAMERA_OPEN_ERROR   open fails with this errno, by name (EBUSY, ENOENT, EACCES, ENODEV,
//                            EIO) or number; with ENOENT stat finds no device node either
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
//                            "unplugged", "close", "unhandled ioctl=<hex>", "format <W>x<H>
//                            <fourcc>" (each S_FMT's outcome), "too many descriptors" (more
//                            than 16 duplicates open at once: the newest is not the camera's)
//
// Its frames: a fixed picture (gradients and shapes) with the frame number stamped into its top
// band (FrameStamp.h), at USB timing (EmulatedCamera.h).
#include "NextCall.h"
#include "OpenCamera.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

using namespace testCameraDevice;

namespace {

// The entry points this library stands in for; everything else in it is hidden.
#define INTERPOSED extern "C" __attribute__((visibility("default")))

mode_t modeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(arguments, mode_t) : 0;
}

// The path, or with AT_EMPTY_PATH the descriptor, names the camera.
bool namesCamera(int descriptor, const char* path, int flags)
{
    return isCameraPath(path) || ((flags & AT_EMPTY_PATH) && path && *path == 0 && isCamera(descriptor));
}

int deviceStatus(struct stat* status)
{
    return describeDevice(*status) ? 0 : -1;
}

// struct stat64 is struct stat on this ABI.
int deviceStatus(struct stat64* status)
{
    static_assert(sizeof(struct stat64) == sizeof(struct stat));
    return deviceStatus(reinterpret_cast<struct stat*>(status));
}

template <typename Status, typename Next>
int pathStatus(Next next, const char* path, Status* status)
{
    return isCameraPath(path) ? deviceStatus(status) : next(path, status);
}

int deviceStatus(struct statx* status)
{
    struct stat device {};
    if (!describeDevice(device))
        return -1;
    *status = {};
    status->stx_mask = STATX_BASIC_STATS;
    status->stx_blksize = static_cast<std::uint32_t>(device.st_blksize);
    status->stx_nlink = static_cast<std::uint32_t>(device.st_nlink);
    status->stx_uid = device.st_uid;
    status->stx_gid = device.st_gid;
    status->stx_mode = static_cast<std::uint16_t>(device.st_mode);
    status->stx_ino = device.st_ino;
    const auto stamp = [](const timespec& time) {
        return statx_timestamp{time.tv_sec, static_cast<std::uint32_t>(time.tv_nsec), 0};
    };
    status->stx_atime = stamp(device.st_atim);
    status->stx_ctime = stamp(device.st_ctim);
    status->stx_mtime = stamp(device.st_mtim);
    status->stx_rdev_major = major(device.st_rdev);
    status->stx_rdev_minor = minor(device.st_rdev);
    status->stx_dev_major = major(device.st_dev);
    status->stx_dev_minor = minor(device.st_dev);
    return 0;
}

// The result of a call that made a new descriptor from descriptor.
int duplicated(int descriptor, int duplicate)
{
    if (duplicate >= 0 && isCamera(descriptor))
        addDuplicate(duplicate);
    return duplicate;
}

// dup2 and dup3: target was closed first, unless it is descriptor itself.
int duplicatedOnto(int descriptor, int target, int result)
{
    if (result < 0 || target == descriptor)
        return result;
    if (isCamera(target))
        forgetDescriptor(target);
    return duplicated(descriptor, result);
}

} // namespace

// ---- open, close and duplicates ---------------------------------------------------------------

INTERPOSED int open(const char* path, int flags, ...)
{
    NEXT(open);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return isCameraPath(path) ? openTheCamera(flags) : next(path, flags, mode);
}

INTERPOSED int open64(const char* path, int flags, ...)
{
    NEXT(open64);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return isCameraPath(path) ? openTheCamera(flags) : next(path, flags, mode);
}

INTERPOSED int openat(int folder, const char* path, int flags, ...)
{
    NEXT(openat);
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return isCameraPath(path) ? openTheCamera(flags) : next(folder, path, flags, mode);
}

INTERPOSED int close(int descriptor)
{
    NEXT(close);
    if (isCamera(descriptor))
        forgetDescriptor(descriptor);
    return next(descriptor);
}

INTERPOSED int dup(int descriptor) noexcept
{
    NEXT(dup);
    return duplicated(descriptor, next(descriptor));
}

INTERPOSED int dup2(int descriptor, int target) noexcept
{
    NEXT(dup2);
    return duplicatedOnto(descriptor, target, next(descriptor, target));
}

INTERPOSED int dup3(int descriptor, int target, int flags) noexcept
{
    NEXT(dup3);
    return duplicatedOnto(descriptor, target, next(descriptor, target, flags));
}

namespace {

// fcntl's one argument, an int or a pointer, passed on as it came.
template <typename Next>
int forwardFcntl(Next next, int descriptor, int command, void* argument)
{
    const int result = next(descriptor, command, argument);
    const bool duplicates = command == F_DUPFD || command == F_DUPFD_CLOEXEC;
    return duplicates ? duplicated(descriptor, result) : result;
}

} // namespace

INTERPOSED int fcntl(int descriptor, int command, ...)
{
    NEXT(fcntl);
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return forwardFcntl(next, descriptor, command, argument);
}

INTERPOSED int fcntl64(int descriptor, int command, ...)
{
    NEXT(fcntl64);
    va_list arguments;
    va_start(arguments, command);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    return forwardFcntl(next, descriptor, command, argument);
}

// ---- the device's calls -------------------------------------------------------------------------

INTERPOSED int ioctl(int descriptor, unsigned long request, ...) noexcept
{
    NEXT(ioctl);
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (!isCamera(descriptor))
        return next(descriptor, request, argument);
    const int error = controlCamera(request, argument);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}

INTERPOSED void* mmap(void* address, size_t length, int protection, int flags, int descriptor, off_t offset) noexcept
{
    if (!isCamera(descriptor)) {
        NEXT(mmap);
        return next(address, length, protection, flags, descriptor, offset);
    }
    return mapCamera(address, length, protection, flags, offset);
}

INTERPOSED void* mmap64(void* address, size_t length, int protection, int flags, int descriptor, off64_t offset) noexcept
{
    if (!isCamera(descriptor)) {
        NEXT(mmap64);
        return next(address, length, protection, flags, descriptor, offset);
    }
    return mapCamera(address, length, protection, flags, offset);
}

// ---- stat and its relatives ---------------------------------------------------------------------
// For the device path, and for the descriptor; the 64 forms are the same on this ABI, and the
// __xstat forms are the entry points of programs built against older C libraries.

INTERPOSED int stat(const char* path, struct stat* status) noexcept
{
    NEXT(stat);
    return pathStatus(next, path, status);
}

INTERPOSED int stat64(const char* path, struct stat64* status) noexcept
{
    NEXT(stat64);
    return pathStatus(next, path, status);
}

INTERPOSED int lstat(const char* path, struct stat* status) noexcept
{
    NEXT(lstat);
    return pathStatus(next, path, status);
}

INTERPOSED int lstat64(const char* path, struct stat64* status) noexcept
{
    NEXT(lstat64);
    return pathStatus(next, path, status);
}

INTERPOSED int fstat(int descriptor, struct stat* status) noexcept
{
    NEXT(fstat);
    return isCamera(descriptor) ? deviceStatus(status) : next(descriptor, status);
}

INTERPOSED int fstat64(int descriptor, struct stat64* status) noexcept
{
    NEXT(fstat64);
    return isCamera(descriptor) ? deviceStatus(status) : next(descriptor, status);
}

INTERPOSED int fstatat(int folder, const char* path, struct stat* status, int flags) noexcept
{
    NEXT(fstatat);
    return namesCamera(folder, path, flags) ? deviceStatus(status) : next(folder, path, status, flags);
}

INTERPOSED int fstatat64(int folder, const char* path, struct stat64* status, int flags) noexcept
{
    NEXT(fstatat64);
    return namesCamera(folder, path, flags) ? deviceStatus(status) : next(folder, path, status, flags);
}

INTERPOSED int statx(int folder, const char* path, int flags, unsigned mask, struct statx* status) noexcept
{
    NEXT(statx);
    return namesCamera(folder, path, flags) ? deviceStatus(status) : next(folder, path, flags, mask, status);
}

INTERPOSED int __xstat(int, const char* path, struct stat* status)
{
    return stat(path, status);
}

INTERPOSED int __xstat64(int, const char* path, struct stat64* status)
{
    return stat64(path, status);
}

INTERPOSED int __lxstat(int, const char* path, struct stat* status)
{
    return lstat(path, status);
}

INTERPOSED int __lxstat64(int, const char* path, struct stat64* status)
{
    return lstat64(path, status);
}

INTERPOSED int __fxstat(int, int descriptor, struct stat* status)
{
    return fstat(descriptor, status);
}

INTERPOSED int __fxstat64(int, int descriptor, struct stat64* status)
{
    return fstat64(descriptor, status);
}

INTERPOSED int __fxstatat(int, int folder, const char* path, struct stat* status, int flags)
{
    return fstatat(folder, path, status, flags);
}

INTERPOSED int __fxstatat64(int, int folder, const char* path, struct stat64* status, int flags)
{
    return fstatat64(folder, path, status, flags);
}
