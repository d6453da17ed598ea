#include "OpenCamera.h"

#include "DeviceSettings.h"
#include "EmulatedCamera.h"
#include "EventLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace testCameraDevice {

namespace {

const char* const devicePath = "/dev/video0";
constexpr unsigned videoMajor = 81;
constexpr gid_t videoGroup = 44;

// The program's descriptors of the camera, each stored plus one so that a zeroed slot is free:
// read without a lock by every call that passes through, before any constructor has run.
constexpr std::size_t mostDescriptors = 16;
std::atomic<int> descriptorSlots[mostDescriptors];

std::mutex& cameraMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<EmulatedCamera>& theCamera()
{
    static std::unique_ptr<EmulatedCamera> camera;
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

// When this library was loaded: the device node's times.
timespec loadTime()
{
    static const timespec loaded = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        return now;
    }();
    return loaded;
}

void clearDescriptors()
{
    for (std::atomic<int>& slot : descriptorSlots)
        slot = 0;
}

// A child forked from the program without exec (a library's helper, which may close every
// descriptor before it execs) has the camera's memory but not its frame clock: there the
// descriptors are ordinary eventfds and the camera's copy is left alone, never destroyed.
void forgetCameraInChild()
{
    ownProcess() = false;
    clearDescriptors();
    [[maybe_unused]] EmulatedCamera* leftAlone = theCamera().release();
}

[[maybe_unused]] __attribute__((constructor)) void decideOwnProcess()
{
    ownProcess();
    loadTime();
    pthread_atfork(nullptr, nullptr, forgetCameraInChild);
}

// Under the camera lock.
bool addDescriptor(int descriptor)
{
    for (std::atomic<int>& slot : descriptorSlots)
        if (slot == 0) {
            slot = descriptor + 1;
            return true;
        }
    return false;
}

bool anyDescriptor()
{
    for (const std::atomic<int>& slot : descriptorSlots)
        if (slot != 0)
            return true;
    return false;
}

} // namespace

bool isCameraPath(const char* path)
{
    return path && std::strcmp(path, devicePath) == 0 && ownProcess();
}

bool isCamera(int descriptor)
{
    if (descriptor < 0)
        return false;
    for (const std::atomic<int>& slot : descriptorSlots)
        if (slot.load(std::memory_order_relaxed) == descriptor + 1)
            return true;
    return false;
}

int openTheCamera(int flags)
{
    DeviceSettings settings = DeviceSettings::fromEnvironment();
    const std::lock_guard lock(cameraMutex());
    if (settings.openError != 0) {
        EventLog(settings.logPath).line("open failed errno=%d", settings.openError);
        errno = settings.openError;
        return -1;
    }
    if (theCamera()) {
        errno = EBUSY;
        return -1;
    }
    auto camera = std::make_unique<EmulatedCamera>(std::move(settings), !(flags & O_NONBLOCK));
    if (!camera->made())
        return -1;
    const int descriptor =
        ::fcntl(camera->readinessDescriptor(), (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    if (descriptor < 0)
        return -1;
    theCamera() = std::move(camera);
    addDescriptor(descriptor);
    return descriptor;
}

void addDuplicate(int duplicate)
{
    const std::lock_guard lock(cameraMutex());
    if (theCamera() && !addDescriptor(duplicate))
        EventLog(DeviceSettings::fromEnvironment().logPath).line("too many descriptors");
}

void forgetDescriptor(int descriptor)
{
    const std::lock_guard lock(cameraMutex());
    for (std::atomic<int>& slot : descriptorSlots)
        if (slot == descriptor + 1)
            slot = 0;
    if (!anyDescriptor())
        theCamera().reset();
}

int controlCamera(unsigned long request, void* argument)
{
    // The camera's ioctls may block (a blocking DQBUF); they take only the camera's own lock.
    EmulatedCamera* camera = nullptr;
    {
        const std::lock_guard lock(cameraMutex());
        camera = theCamera().get();
    }
    return camera ? camera->control(request, argument) : EBADF;
}

void* mapCamera(void* address, std::size_t length, int protection, int flags, off_t offset)
{
    const std::lock_guard lock(cameraMutex());
    if (!theCamera()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    return theCamera()->map(address, length, protection, flags, offset);
}

bool describeDevice(struct stat& status)
{
    if (DeviceSettings::fromEnvironment().openError == ENOENT) {
        errno = ENOENT;
        return false;
    }
    status = {};
    status.st_dev = makedev(0, 5);
    status.st_ino = 1000 + videoMajor;
    status.st_mode = S_IFCHR | 0660;
    status.st_nlink = 1;
    status.st_uid = 0;
    status.st_gid = videoGroup;
    status.st_rdev = makedev(videoMajor, 0);
    status.st_blksize = 4096;
    status.st_atim = status.st_mtim = status.st_ctim = loadTime();
    return true;
}

} // namespace testCameraDevice
