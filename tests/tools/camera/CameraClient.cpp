// A client of the test camera, run with it preloaded by the camera tests, that checks the camera as
// a desktop's programs find it. Prints one line per check, "<check> <result>":
//   cameraClient stat   the camera's device node as stat and its relatives describe it, by path and
//                       by descriptor, and the camera through duplicates of its descriptor:
//                       "<call> char <major>:<minor>" (or "<call> not a character device"), and
//                       "<duplicate> <driver>" from VIDIOC_QUERYCAP on each duplicate after the
//                       descriptors before it are closed;
//   cameraClient read   camera 0 opened through OpenCV's own backend order, as a desktop program
//                       opens it: "backend <name>", then "frames <n> <W>x<H>" after ten reads.
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The entry points of programs built against older C libraries, which this one still exports.
extern "C" int __xstat(int, const char*, struct stat*);
extern "C" int __lxstat(int, const char*, struct stat*);
extern "C" int __fxstat(int, int, struct stat*);
extern "C" int __fxstatat(int, int, const char*, struct stat*, int);

namespace {

const char* const camera = "/dev/video0";

void report(const std::string& call, int result, const struct stat& status)
{
    if (result == 0 && S_ISCHR(status.st_mode))
        std::printf("%s char %u:%u\n", call.c_str(), major(status.st_rdev), minor(status.st_rdev));
    else
        std::printf("%s not a character device\n", call.c_str());
}

void reportStatx(const std::string& call, int result, const struct statx& status)
{
    if (result == 0 && S_ISCHR(status.stx_mode))
        std::printf("%s char %u:%u\n", call.c_str(), status.stx_rdev_major, status.stx_rdev_minor);
    else
        std::printf("%s not a character device\n", call.c_str());
}

void checkPath()
{
    struct stat status {};
    report("stat", stat(camera, &status), status);
    report("lstat", lstat(camera, &status), status);
    report("fstatat", fstatat(AT_FDCWD, camera, &status, 0), status);
    report("__xstat", __xstat(1, camera, &status), status);
    report("__lxstat", __lxstat(1, camera, &status), status);
    report("__fxstatat", __fxstatat(1, AT_FDCWD, camera, &status, 0), status);
    struct statx extended {};
    reportStatx("statx", statx(AT_FDCWD, camera, 0, STATX_BASIC_STATS, &extended), extended);
}

void checkDescriptor(const std::string& name, int descriptor)
{
    struct stat status {};
    report(name + " fstat", fstat(descriptor, &status), status);
    report(name + " fstatat", fstatat(descriptor, "", &status, AT_EMPTY_PATH), status);
    report(name + " __fxstat", __fxstat(1, descriptor, &status), status);
    struct statx extended {};
    reportStatx(name + " statx", statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &extended), extended);
}

// Each duplicate is made from the one before, which is then closed: the camera lives on in the
// last.
int checkDuplicates(int opened)
{
    const std::vector<std::pair<std::string, std::function<int(int)>>> duplicates{
        {"dup", [](int from) { return dup(from); }},
        {"dup2", [](int from) { return dup2(from, from + 10); }},
        {"dup3", [](int from) { return dup3(from, from + 10, O_CLOEXEC); }},
        {"F_DUPFD", [](int from) { return fcntl(from, F_DUPFD, 0); }},
        {"F_DUPFD_CLOEXEC", [](int from) { return fcntl(from, F_DUPFD_CLOEXEC, 0); }},
    };
    int current = opened;
    for (const auto& [name, duplicate] : duplicates) {
        const int next = duplicate(current);
        close(current);
        current = next;
        checkDescriptor(name, current);
        v4l2_capability capability{};
        const bool answered = ioctl(current, VIDIOC_QUERYCAP, &capability) == 0;
        std::printf("%s %s\n", name.c_str(), answered ? reinterpret_cast<const char*>(capability.driver) : "no camera");
    }
    return current;
}

int checkStatus()
{
    checkPath();
    const int descriptor = open(camera, O_RDWR);
    if (descriptor < 0) {
        std::printf("open failed\n");
        return 1;
    }
    checkDescriptor("open", descriptor);
    close(checkDuplicates(descriptor));
    // Closed with its last descriptor: the camera can be opened again.
    const int again = open(camera, O_RDWR);
    std::printf("reopen %s\n", again >= 0 ? "opened" : "failed");
    close(again);
    return 0;
}

int readCameraZero()
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    cv::VideoCapture capture(0);
    if (!capture.isOpened()) {
        std::printf("backend none\n");
        return 1;
    }
    std::printf("backend %s\n", capture.getBackendName().c_str());
    cv::Mat frame;
    int frames = 0;
    for (int read = 0; read < 10; ++read)
        frames += capture.read(frame) && !frame.empty();
    std::printf("frames %d %dx%d\n", frames, frame.cols, frame.rows);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode == "stat")
        return checkStatus();
    if (mode == "read")
        return readCameraZero();
    std::fprintf(stderr, "usage: cameraClient stat|read\n");
    return 2;
}
