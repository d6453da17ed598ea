// The real program reading camera 0 through OpenCV's own V4L2 backend, with the test camera
// (tests/tools/camera) in front of it as /dev/video0; first, the test camera as a desktop's programs find
// it.
#include "CameraEnvironment.h"
#include "ChildProcess.h"
#include "DesktopWindows.h"
#include "ProcessStatus.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"
#include "WindowStamp.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <thread>
#include <sched.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::vector<std::string> windowTitles{"preview", "converted", "edge", "effect"};
// The windows two by two, each within its quarter of the 1600 x 1200 screen.
constexpr int windowWidth = 780, windowHeight = 560;
cv::Rect windowArea(std::size_t window)
{
    return {static_cast<int>(window % 2) * 800, static_cast<int>(window / 2) * 600, windowWidth, windowHeight};
}
// The program under the sanitizers builds and shows its first frames much more slowly.
constexpr auto windowsTimeout = 120s;

// The program in a scratch folder with the test camera in front of it.
class CameraRun {
public:
    explicit CameraRun(const testCamera::CameraSettings& camera, const std::vector<std::string>& more = {},
                       bool stillPicture = false, std::vector<std::string> command = {})
    {
        programLayout::addKernelFiles(folder.path());
        if (stillPicture)
            programLayout::addPreviewImage(folder.path());
        std::vector<std::string> environment = testCamera::environment(camera, logFile());
        environment.push_back(display.environmentEntry());
        environment.insert(environment.end(), more.begin(), more.end());
        command.push_back(programLayout::programPath());
        program = std::make_unique<ChildProcess>(command, folder.path(), environment);
    }

    fs::path logFile() const { return folder.path() / "camera.log"; }
    testCamera::CameraLog log() const { return testCamera::readLog(logFile()); }
    bool windowsShown() { return display.waitForWindows(windowTitles, *program, windowsTimeout); }
    ProcessResult endWithKey()
    {
        display.pressKey(display.windowsNamed("effect").front(), "space");
        return program->wait(60s);
    }

    // Once the program has laid its windows out, as it does when they first show pictures.
    void layOutWindows() const
    {
        DesktopWindows(display.name()).waitUntilSideBySide(windowTitles, *program, windowsTimeout);
        for (std::size_t i = 0; i < windowTitles.size(); ++i) {
            const std::string window = display.windowsNamed(windowTitles[i]).front();
            display.resizeWindow(window, windowWidth, windowHeight);
            display.moveWindow(window, windowArea(i).x, windowArea(i).y);
        }
    }

    // The frame number each window shows, in the order of windowTitles, from one screenshot.
    std::vector<std::optional<std::uint32_t>> shownNumbers(int frameWidth, int frameHeight) const
    {
        const fs::path shot = folder.path() / "screen.png";
        display.screenshot(shot.string());
        const cv::Mat screen = cv::imread(shot.string(), cv::IMREAD_COLOR);
        std::vector<std::optional<std::uint32_t>> numbers;
        for (std::size_t i = 0; i < windowTitles.size(); ++i)
            numbers.push_back(screen.empty() ? std::nullopt
                                             : readFrameNumber(screen(windowArea(i)), frameWidth, frameHeight));
        return numbers;
    }

    ScratchDirectory folder;
    VirtualDisplay display;
    std::unique_ptr<ChildProcess> program;
};

// What the camera client (tests/tools/camera/CameraClient.cpp) finds, with the test camera in front of it.
std::string clientFinds(const std::string& mode, const testCamera::CameraSettings& camera = {})
{
    ScratchDirectory folder;
    const ProcessResult result =
        runToEnd({CAMERA_CLIENT, mode}, folder.path(), testCamera::environment(camera, folder.path() / "camera.log"), 60s);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.standardError;
    return result.standardOutput;
}

// stat and its relatives see a character device of the video class, by path and by descriptor, and
// the camera answers through any duplicate of its descriptor, and closes with the last one.
TEST(TestCameraAsADevice, IsACharacterDeviceAndOneCameraAcrossDuplicates)
{
    std::string expected;
    for (const char* call : {"stat", "lstat", "fstatat", "__xstat", "__lxstat", "__fxstatat", "statx"})
        expected += std::string(call) + " char 81:0\n";
    for (const char* descriptor : {"open", "dup", "dup2", "dup3", "F_DUPFD", "F_DUPFD_CLOEXEC"}) {
        for (const char* call : {"fstat", "fstatat", "__fxstat", "statx"})
            expected += std::string(descriptor) + " " + call + " char 81:0\n";
        if (std::string(descriptor) != "open")
            expected += std::string(descriptor) + " testcamera\n";
    }
    expected += "reopen opened\n";
    EXPECT_EQ(clientFinds("stat"), expected);
}

// OpenCV's own backend order, as a desktop program uses it, reads the camera through GStreamer's
// v4l2src (which works on a duplicate of the descriptor), at the size it chooses.
TEST(TestCameraAsADevice, StreamsThroughOpenCvsOwnBackendOrder)
{
    testCamera::CameraSettings camera;
    camera.width = 320;
    camera.height = 240;
    EXPECT_EQ(clientFinds("read", camera), "backend GSTREAMER\nframes 10 320x240\n");
}

struct LiveCase {
    const char* name;
    int width;
    int height;
    const char* format;
};

void PrintTo(const LiveCase& c, std::ostream* out)
{
    *out << c.name;
}

class LiveCamera : public testing::TestWithParam<LiveCase> {};

// Every window shows a later frame in each screenshot, a frame the program took from the camera,
// and never the frame it read before its loop.
TEST_P(LiveCamera, WindowsShowSuccessiveFramesAfterTheFirstRead)
{
    const LiveCase& live = GetParam();
    testCamera::CameraSettings camera;
    camera.width = live.width;
    camera.height = live.height;
    camera.format = live.format;
    CameraRun run(camera);
    ASSERT_TRUE(run.windowsShown()) << run.program->standardErrorSoFar();
    run.layOutWindows();
    // The first screenshot once every window shows a number after the layout, and a newer one than
    // a screenshot a moment before: until Qt has drawn a window anew at the size and place the
    // test gave it, the screen there holds what it showed before; two more screenshots later.
    const auto allShown = [](const auto& numbers) {
        return std::all_of(numbers.begin(), numbers.end(), [](const auto& number) { return number.has_value(); });
    };
    const auto allNewer = [&](const auto& numbers, const auto& earlier) {
        for (std::size_t i = 0; i < numbers.size(); ++i)
            if (!numbers[i] || !earlier[i] || *numbers[i] <= *earlier[i])
                return false;
        return true;
    };
    std::vector<std::optional<std::uint32_t>> earlier = run.shownNumbers(live.width, live.height);
    std::this_thread::sleep_for(200ms);
    std::vector<std::vector<std::optional<std::uint32_t>>> shots{run.shownNumbers(live.width, live.height)};
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(allShown(shots.front()) && allNewer(shots.front(), earlier)) &&
           std::chrono::steady_clock::now() < deadline) {
        earlier = shots.front();
        std::this_thread::sleep_for(200ms);
        shots.front() = run.shownNumbers(live.width, live.height);
    }
    for (int shot = 1; shot < 3; ++shot) {
        std::this_thread::sleep_for(600ms);
        shots.push_back(run.shownNumbers(live.width, live.height));
    }
    const ProcessResult result = run.endWithKey();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Found: CPU device.\n");

    const testCamera::CameraLog log = run.log();
    // OpenCV throws the stream's first frame away; the next is the program's first read.
    ASSERT_GE(log.dequeued.size(), 2u);
    const long firstRead = log.dequeued[1].sequence;
    std::set<long> taken;
    for (const testCamera::LoggedFrame& frame : log.dequeued)
        taken.insert(frame.sequence);
    for (std::size_t window = 0; window < windowTitles.size(); ++window) {
        std::optional<std::uint32_t> before;
        for (std::size_t shot = 0; shot < shots.size(); ++shot) {
            const std::optional<std::uint32_t> shown = shots[shot][window];
            SCOPED_TRACE(windowTitles[window] + ", screenshot " + std::to_string(shot));
            ASSERT_TRUE(shown.has_value()) << "no frame number read back";
            EXPECT_TRUE(taken.count(static_cast<long>(*shown))) << *shown << " was never dequeued";
            EXPECT_GT(static_cast<long>(*shown), firstRead);
            if (before) {
                EXPECT_GT(*shown, *before);
            }
            before = shown;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LiveCamera,
                         testing::Values(LiveCase{"Yuyv640x480", 640, 480, "YUYV"},
                                         LiveCase{"Yuyv1280x720", 1280, 720, "YUYV"},
                                         LiveCase{"Yuyv1920x1080", 1920, 1080, "YUYV"},
                                         LiveCase{"Yuyv1004x563", 1004, 563, "YUYV"},
                                         LiveCase{"Mjpeg640x480", 640, 480, "MJPG"},
                                         LiveCase{"Mjpeg1280x720", 1280, 720, "MJPG"},
                                         LiveCase{"Mjpeg1920x1080", 1920, 1080, "MJPG"},
                                         LiveCase{"Mjpeg1004x563", 1004, 563, "MJPG"}),
                         [](const testing::TestParamInfo<LiveCase>& info) { return info.param.name; });

// Closing any window with the window manager's close button ends the program as a key does, with
// the camera streaming.
class ClosedWindowWithCamera : public testing::TestWithParam<std::string> {};

TEST_P(ClosedWindowWithCamera, EndsTheProgramAsAKeyDoes)
{
    CameraRun run(testCamera::CameraSettings{});
    ASSERT_TRUE(run.windowsShown()) << run.program->standardErrorSoFar();
    ASSERT_TRUE(run.display.closeWindow(run.display.windowsNamed(GetParam()).front()));
    const ProcessResult result = run.program->wait(60s);
    EXPECT_FALSE(result.timedOut) << "the closed window came back";
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Found: CPU device.\n");
    const std::vector<std::string> events = run.log().events;
    EXPECT_NE(std::find(events.begin(), events.end(), "close"), events.end()) << "the camera was not closed";
}

INSTANTIATE_TEST_SUITE_P(Windows, ClosedWindowWithCamera, testing::ValuesIn(windowTitles),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

enum class Failure { unplugged, stalled, brokenFrame };

struct FailureCase {
    const char* name;
    Failure failure;
    std::string standardError;
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

constexpr long failingFrame = 15;
constexpr int selectTimeoutSeconds = 1;

testCamera::CameraSettings failingCamera(Failure failure)
{
    testCamera::CameraSettings camera;
    if (failure == Failure::unplugged)
        camera.unplugAfter = failingFrame;
    if (failure == Failure::stalled)
        camera.stallAfter = failingFrame;
    if (failure == Failure::brokenFrame) {
        camera.format = "MJPG";
        camera.brokenFrom = failingFrame;
    }
    return camera;
}

long framesFrom(const testCamera::CameraLog& log, long first)
{
    return std::count_if(log.dequeued.begin(), log.dequeued.end(),
                         [first](const testCamera::LoggedFrame& frame) { return frame.sequence >= first; });
}

// When the last frame was taken and when the program ended, on the camera's clock (which is
// this process's steady clock).
double quietMsBeforeEnd(const testCamera::CameraLog& log, std::chrono::steady_clock::time_point ended)
{
    const auto start = std::find_if(log.events.begin(), log.events.end(),
                                    [](const std::string& line) { return line.rfind("stream start=", 0) == 0; });
    if (start == log.events.end() || log.dequeued.empty())
        return -1;
    const double lastTakenMs = std::stod(start->substr(13)) / 1000 + log.dequeued.back().dequeuedMs;
    return std::chrono::duration<double, std::milli>(ended.time_since_epoch()).count() - lastTakenMs;
}

class CameraFailure : public testing::TestWithParam<FailureCase> {};

// The camera fails once the loop has run for a while: the program ends with status 3 by itself.
TEST_P(CameraFailure, EndsWithStatusThree)
{
    const FailureCase& failure = GetParam();
    CameraRun run(failingCamera(failure.failure),
                  {"OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT=" + std::to_string(selectTimeoutSeconds)});
    const ProcessResult result = run.program->wait(windowsTimeout);
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_EQ(result.standardError, failure.standardError);

    const testCamera::CameraLog log = run.log();
    switch (failure.failure) {
    case Failure::unplugged:
        EXPECT_EQ(static_cast<long>(log.dequeued.size()), failingFrame);
        EXPECT_NE(std::find(log.events.begin(), log.events.end(), "unplugged"), log.events.end());
        break;
    case Failure::stalled: {
        EXPECT_EQ(framesFrom(log, failingFrame), 0);
        EXPECT_GT(log.dequeued.size(), 2u) << "the loop did not run";
        // The read waited for OpenCV's select timeout, the one set here and not its own 10 s.
        const double quietMs = quietMsBeforeEnd(log, ended);
        EXPECT_GE(quietMs, selectTimeoutSeconds * 1000.0);
        EXPECT_LT(quietMs, selectTimeoutSeconds * 1000.0 + 5000);
        break;
    }
    case Failure::brokenFrame: {
        // The program ended on the first broken frame it took: in one read, which passes over
        // frames that a newer one has followed when the loop is slower than the camera (as under
        // the sanitizers). The dequeues of one read follow each other at once, or nearly so on a
        // loaded machine; the next read would come after at least the loop's 10 ms key poll.
        ASSERT_GE(framesFrom(log, failingFrame), 1);
        const auto firstBroken = std::find_if(log.dequeued.begin(), log.dequeued.end(),
                                              [](const auto& frame) { return frame.sequence >= failingFrame; });
        for (auto frame = firstBroken; frame + 1 != log.dequeued.end(); ++frame)
            EXPECT_LT((frame + 1)->dequeuedMs - frame->dequeuedMs, 10.0) << "frame " << (frame + 1)->sequence;
        EXPECT_GT(log.dequeued.size(), 2u) << "the loop did not run";
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraFailure,
    testing::Values(
        // Every call on the device fails with ENODEV once 15 frames are taken: no line.
        FailureCase{"Unplugged", Failure::unplugged, "Found: CPU device.\n"},
        // No frame after the 15th: the read gives up after the select timeout, without a line.
        FailureCase{"Stalled", Failure::stalled, "Found: CPU device.\n"},
        // An MJPEG frame whose header claims 60000 x 60000 pixels: OpenCV's decoder throws.
        FailureCase{"BrokenFrame", Failure::brokenFrame,
                    "Found: CPU device.\nthe image library failed: pixels <= CV_IO_MAX_IMAGE_PIXELS\n"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A camera that another program holds: the program says so and shows the still picture.
TEST(BusyCamera, ShowsTheStillPicture)
{
    testCamera::CameraSettings camera;
    camera.openError = "EBUSY";
    CameraRun run(camera, {}, true);
    ASSERT_TRUE(run.windowsShown()) << run.program->standardErrorSoFar();
    const ProcessResult result = run.endWithKey();
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
    const testCamera::CameraLog log = run.log();
    EXPECT_TRUE(log.dequeued.empty());
    EXPECT_NE(std::find(log.events.begin(), log.events.end(), "open failed errno=16"), log.events.end());
}

// With a camera the loop is paced by its frames: the program keeps every one of its threads to
// the processors the frames need, the same ones for every thread and all of them among those it
// was given: two at 640 x 480, eight at 3840 x 2160, no more than it was given.
struct ProcessorCase {
    const char* name;
    int width;
    int height;
    bool confinedToOne; // started under taskset on the first processor the test may use
    std::size_t processors; // before the cap of those given
};

// The processors this process may run on, which its children inherit.
std::set<int> processorsAllowed()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<int> processors;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int processor = 0; processor < CPU_SETSIZE; ++processor)
            if (CPU_ISSET(processor, &set))
                processors.insert(processor);
    return processors;
}

void PrintTo(const ProcessorCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProcessorsWithCamera : public testing::TestWithParam<ProcessorCase> {};

TEST_P(ProcessorsWithCamera, EveryThreadKeepsToTheProcessorsTheFramesNeed)
{
    const ProcessorCase& c = GetParam();
    testCamera::CameraSettings camera;
    camera.width = c.width;
    camera.height = c.height;
    std::set<int> given = processorsAllowed();
    ASSERT_FALSE(given.empty());
    std::vector<std::string> commandPrefix;
    if (c.confinedToOne) {
        given = {*given.begin()};
        commandPrefix = {"/usr/bin/taskset", "-c", std::to_string(*given.begin())};
    }
    CameraRun run(camera, {}, false, commandPrefix);
    ASSERT_TRUE(run.windowsShown()) << run.program->standardErrorSoFar();
    const std::size_t expected = std::min(c.processors, given.size());
    // Every thread, PoCL's workers among them, once the first frame has been through the loop.
    std::vector<std::string> lists;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const auto keptAlike = [&] {
        lists = threadProcessorLists(run.program->processId());
        return !lists.empty() && std::all_of(lists.begin(), lists.end(), [&](const std::string& list) {
            return list == lists.front() && processorsIn(list).size() == expected;
        });
    };
    while (!keptAlike() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(keptAlike()) << lists.size() << " threads, on: " << testing::PrintToString(lists);
    EXPECT_GE(lists.size(), 3u) << "PoCL's workers and OpenCV's threads are among them";
    const std::set<int> kept = processorsIn(lists.front());
    EXPECT_TRUE(std::includes(given.begin(), given.end(), kept.begin(), kept.end())) << lists.front();
    const ProcessResult result = run.endWithKey();
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Found: CPU device.\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProcessorsWithCamera,
                         testing::Values(ProcessorCase{"At640x480", 640, 480, false, 2},
                                         ProcessorCase{"At3840x2160", 3840, 2160, false, 8},
                                         ProcessorCase{"ConfinedToOneProcessor", 640, 480, true, 2}),
                         [](const testing::TestParamInfo<ProcessorCase>& info) { return info.param.name; });

// A camera faster than the loop: frames wait in the camera's buffers between passes. Every frame
// the loop takes is the newest one the camera had delivered when its read began: no frame after it
// had arrived more than half a period before that. Dequeues come less than the 10 ms key poll
// apart within one read (microseconds, unless the machine is loaded), at least that far apart
// between the reads of two passes. The read before the loop, which only fixes the images' size and
// is never shown, is a plain one: on a loaded machine the program reaches it when frames already
// wait, and it takes the oldest.
TEST(FasterCamera, TheFrameTakenIsTheNewestDelivered)
{
    testCamera::CameraSettings camera;
    camera.width = 320;
    camera.height = 240;
    camera.framesPerSecond = 100;
    const double periodMs = 1000.0 / camera.framesPerSecond;
    CameraRun run(camera);
    ASSERT_TRUE(run.windowsShown()) << run.program->standardErrorSoFar();
    std::this_thread::sleep_for(2s);
    const ProcessResult result = run.endWithKey();
    ASSERT_EQ(result.exitStatus, 0) << result.standardError;

    const std::vector<testCamera::LoggedFrame> dequeued = run.log().dequeued;
    // OpenCV throws the stream's first frame away; the next is the read before the loop.
    constexpr std::size_t loopsFirstDequeue = 2;
    constexpr double keyPollMs = 10;
    std::size_t taken = 0, stale = 0;
    std::string firstStale;
    const auto beginsRead = [&](std::size_t i) {
        return i == loopsFirstDequeue || dequeued[i].dequeuedMs - dequeued[i - 1].dequeuedMs >= keyPollMs;
    };
    double readBeganMs = 0;
    for (std::size_t i = loopsFirstDequeue; i < dequeued.size(); ++i) {
        if (beginsRead(i))
            readBeganMs = dequeued[i].dequeuedMs;
        if (i + 1 < dequeued.size() && !beginsRead(i + 1))
            continue; // passed over in the same read
        ++taken;
        const testCamera::LoggedFrame& frame = dequeued[i];
        const auto newer = std::find_if(dequeued.begin() + i + 1, dequeued.end(), [&](const auto& later) {
            return later.capturedMs <= readBeganMs - periodMs / 2;
        });
        if (newer != dequeued.end() && stale++ == 0)
            firstStale = "frame " + std::to_string(frame.sequence) + " was taken at " + std::to_string(frame.dequeuedMs) +
                         " ms in a read begun at " + std::to_string(readBeganMs) + " ms, when frame " +
                         std::to_string(newer->sequence) + " had arrived at " + std::to_string(newer->capturedMs) + " ms";
    }
    EXPECT_EQ(stale, 0u) << firstStale;
    // The loop was slower than the camera: frames were passed over.
    EXPECT_GT(dequeued.size(), taken + 10) << taken << " of " << dequeued.size() << " frames taken";
    EXPECT_GT(taken, 20u);
}

} // namespace
