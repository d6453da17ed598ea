#pragma once

#include "ChildProcess.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The test camera's settings (tests/tools/camera/CameraEnvironment.h): builds without the test camera
// include this header too.
namespace testCamera {
struct CameraSettings;
struct CameraLog;
}

// The real program reading the test camera (tests/tools/camera) through OpenCV's V4L2 backend, under an
// Xvfb server of its own: how many passes it makes, how many camera frames find no queued buffer,
// how old a frame is when the program takes it, and the CPU time it and its X server spend. Beside
// it, copies of the program (edgeInkCopy camera0) that open camera 0 through OpenCV's own backend
// order (GStreamer first) and through its V4L2 backend: how old the frames they show are, what
// frame size each backend chooses, and how each ends when the camera fails.
struct CameraCondition {
    int width = 640;
    int height = 480;
    std::vector<std::pair<int, int>> moreSizes; // offered besides width x height
    std::string format = "YUYV"; // or "MJPG"
    double framesPerSecond = 30;
    std::string cores;  // a taskset list for the program and its X server, e.g. "0,1"; empty: all
    int maxBuffers = 0; // the most buffers the camera grants; 0: as many as asked
    double seconds = 8; // counted after the first 2 s of the stream
};

struct CameraFigures {
    double passesPerSecond = 0;
    long passes = 0;
    double droppedPercent = 0; // of the frames that began while counted
    long framesBegun = 0;
    double ageMedianMs = 0;    // from a frame's last byte to its dequeue, of the frames the program
                               // went on with (testCamera::framesTaken) while counted
    double age95Ms = 0;
    double programCpuMsPerPass = 0;
    double mainThreadCpuMsPerPass = 0;
    double serverCpuMsPerPass = 0;
    int buffersGranted = 0;
    // From the frames a copy showed (CameraTools::logsShownFrames): from a frame's last byte to
    // its showing, and the size of the last frame shown.
    long shownFrames = 0;
    double shownAgeMedianMs = 0;
    double shownAge95Ms = 0;
    std::string shownSize;
};

// How a run with a failing camera ended.
struct CameraEnd {
    bool ended = false;    // false: still running when given up on
    ProcessResult process; // how it ended (when ended) and what it wrote (standard output is empty)
    double secondsFromStart = 0;
    double secondsAfterLastFrame = -1; // from the last frame dequeued to the end (or to giving up)
    long framesDequeued = 0;
};

// What every run of the program under the benchmark is given besides what it preloads: its
// display, a runtime folder in its scratch folder, GStreamer's registry in a cache folder beside
// the benchmark (not the user's), and the fault layer's log with no fault asked for.
std::vector<std::string> programRunEnvironment(const std::string& display, const std::filesystem::path& folder,
                                               const std::filesystem::path& openclLog);

// Paths of the program, the OpenCL fault layer (its launch lines count the passes), the test
// camera and the kernel sources. Ends the benchmark with a message if the program does not reach
// its frame loop or ends while it is counted.
struct CameraTools {
    std::vector<std::string> program; // the command
    std::vector<std::string> programWithPlainReads; // the program's copy that reads frames plainly
    std::string faultLayer;
    std::string camera;
    std::string sourceFolder;
    bool logsShownFrames = false; // the command takes a shown-frame log's path (edgeInkCopy camera0)
};

// Of the stream, before anything is counted.
inline constexpr double settleSeconds = 2.0;

// "WxH" of the condition's frame size.
std::string sizeText(const CameraCondition& condition);

// When the camera's stream started, in ms on the monotonic clock of nowMs(); -1 before it has.
double streamStartMs(const testCamera::CameraLog& log);
double nowMs();
// The camera's figures over [fromMs, toMs) of its stream: the frames begun and dropped, the age of
// the frames taken, the buffers granted.
void addCameraFigures(CameraFigures& figures, const testCamera::CameraLog& log, double fromMs, double toMs,
                      double framesPerSecond);

CameraFigures measureCameraRate(const CameraTools& tools, const CameraCondition& condition);
// Runs the program until it ends by itself or giveUpSeconds pass.
CameraEnd measureCameraEnd(const CameraTools& tools, const testCamera::CameraSettings& camera, double giveUpSeconds);

// The section of the full benchmark: each size at 30 fps on all cores and on 2; then, where the
// loop is slower than the camera, what the camera's buffer count does to the program and to its
// copy with OpenCV's plain reads.
void printCameraSection(const CameraTools& tools, bool quick);
// The two backends side by side, through the two copies: a camera that stalls, is unplugged or is
// busy; the frame size chosen from a camera that offers several; passes, frame age and CPU time at
// 1280 x 720, 1920 x 1080 and 3840 x 2160.
void printBackendSection(const CameraTools& v4l2Copy, const CameraTools& defaultOrderCopy, bool quick);
// What a live camera costs: each build of the program (the first the program itself, the others
// earlier builds, say) reading the camera at 30 fps at 640 x 480, 1280 x 720, 1920 x 1080 and
// 3840 x 2160, on all cores and on 2, the builds interleaved in an order rotated every round:
// passes per second, the program's CPU seconds per second, its main thread's share, and the ratio
// of all cores to 2.
void printCameraCostSection(const std::vector<std::pair<std::string, CameraTools>>& builds, bool quick);
// One condition from the command line: WxH FORMAT FPS CORES BUFFERS SECONDS (CORES "all" or a
// taskset list; BUFFERS 0: no cap). Returns the exit status.
int runCameraCondition(const CameraTools& tools, const std::vector<std::string>& arguments);
