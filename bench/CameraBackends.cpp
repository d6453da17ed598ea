// Camera 0 through OpenCV's two backends, side by side.
#include "CameraRate.h"

#include "CameraEnvironment.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// When the run had to be given up, the status would merely show the SIGTERM sent to it, so that
// case is told apart first. A process that left by itself reads like "exit 1 after 10.2 s".
std::string endText(const CameraEnd& end, double giveUpSeconds)
{
    char text[96];
    if (!end.ended)
        std::snprintf(text, sizeof text, "still running after %.0f s (ended by SIGTERM)", giveUpSeconds);
    else if (end.process.exited)
        std::snprintf(text, sizeof text, "exit %d after %.1f s", end.process.exitStatus, end.secondsFromStart);
    else
        std::snprintf(text, sizeof text, "signal %d after %.1f s", end.process.signal, end.secondsFromStart);
    // The conversion to std::string copies the text out of the local buffer.
    return text;
}

// The lines of a run's standard error, quoted, " | " between them.
std::string quotedLines(const std::string& output)
{
    // getline drops the line breaks, so output of several lines fits one table cell: a and b on
    // two lines become "a" | "b".
    std::istringstream in(output);
    std::string quoted;
    for (std::string line; std::getline(in, line);)
        quoted += (quoted.empty() ? "\"" : " | \"") + line + "\"";
    return quoted.empty() ? "(none)" : quoted;
}

// Holds pointers to the caller's CameraTools, which have to outlive the list built in
// printBackendSection.
struct Backend {
    const char* name;
    const CameraTools* tools;
};

// Runs each fault through one backend after the other, so that the rows to compare stand together.
// A run that does not end by itself costs the full giveUpSeconds.
void printFailures(const std::vector<Backend>& backends, double giveUpSeconds)
{
    // Shared by the stall and the unplugging so that both strike at the same point, about half a
    // second into a stream of 30 fps.
    constexpr long failingFrame = 15;
    std::printf("-- a camera that fails, 640x480 YUYV at 30 fps, OpenCV's own select timeout (no "
                "OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT),\n   given up on after %.0f s; end: the process's "
                "status and when, from its start; quiet: from the last frame dequeued to the end\n",
                giveUpSeconds);
    std::printf("%-14s %-26s %-44s %9s %7s  %s\n", "backend", "camera", "end", "quiet s", "frames",
                "standard error");
    struct Fault {
        const char* name;
        testCamera::CameraSettings camera;
    };
    std::vector<Fault> faults(3);
    // The empty braces keep the camera's default settings; the line after changes the one field
    // that makes the fault.
    faults[0] = {"stalls after 15 frames", {}};
    faults[0].camera.stallAfter = failingFrame;
    faults[1] = {"unplugged after 15 taken", {}};
    faults[1].camera.unplugAfter = failingFrame;
    faults[2] = {"busy (open: EBUSY)", {}};
    faults[2].camera.openError = "EBUSY";
    for (const Fault& fault : faults)
        for (const Backend& backend : backends) {
            const CameraEnd end = measureCameraEnd(*backend.tools, fault.camera, giveUpSeconds);
            // The dash stays when the time is negative. measureCameraEnd works it out just for a
            // stream that started and gave at least one frame.
            char quiet[16] = "-";
            if (end.secondsAfterLastFrame >= 0)
                std::snprintf(quiet, sizeof quiet, "%.1f", end.secondsAfterLastFrame);
            std::printf("%-14s %-26s %-44s %9s %7ld  %s\n", backend.name, fault.name,
                        endText(end, giveUpSeconds).c_str(), quiet, end.framesDequeued, quotedLines(end.process.standardOutput + end.process.standardError).c_str());
            // A run can take tens of seconds, so its row is shown as soon as it is known.
            std::fflush(stdout);
        }
}

// The column widths here and in printBackendRow have to stay the same. The second line carries the
// units.
void printBackendHeader()
{
    std::printf("%-14s %-34s %9s %7s %9s %9s %10s %10s  %s\n", "backend", "camera offers", "passes/s", "shown",
                "age med", "age 95%", "program", "X server", "size shown");
    std::printf("%-14s %-34s %9s %7s %9s %9s %10s %10s\n", "", "", "", "frames", "ms", "ms", "CPU ms/pass",
                "CPU ms/pass");
}

void printBackendRow(const char* backend, const CameraCondition& condition, const CameraFigures& figures)
{
    // The camera's main size comes first, then the further ones, then the format: 1280x720,640x480
    // and so on.
    std::string offers = sizeText(condition);
    for (const auto& [width, height] : condition.moreSizes)
        offers += "," + std::to_string(width) + "x" + std::to_string(height);
    offers += " " + condition.format;
    std::printf("%-14s %-34s %9.1f %7ld %9.2f %9.2f %10.2f %10.2f  %s\n", backend, offers.c_str(),
                figures.passesPerSecond, figures.shownFrames, figures.shownAgeMedianMs, figures.shownAge95Ms,
                figures.programCpuMsPerPass, figures.serverCpuMsPerPass, figures.shownSize.c_str());
    std::fflush(stdout);
}

std::string loadAverage()
{
    // The first three fields are the averages over 1, 5 and 15 minutes. If the file cannot be
    // read, they stay empty.
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

void printBackendSection(const CameraTools& v4l2Copy, const CameraTools& defaultOrderCopy, bool quick)
{
    const double seconds = quick ? 3 : 8;
    const double giveUpSeconds = quick ? 25 : 40;
    const std::vector<Backend> backends{{"CAP_V4L2", &v4l2Copy}, {"default order", &defaultOrderCopy}};
    std::printf("== camera 0 through OpenCV's two backends, GStreamer's v4l2src installed: the program's "
                "copies\n   edgeInkCopy camera0 v4l2 (cv::VideoCapture(0, cv::CAP_V4L2), as the program) "
                "and camera0 default\n   (cv::VideoCapture(0): OpenCV's own order, GStreamer first) ==\n");
    // Printed before and after the runs, so that a reader can see whether other work on the
    // machine may have touched the figures.
    std::printf("load average before: %s\n", loadAverage().c_str());
    printFailures(backends, giveUpSeconds);

    std::printf("-- all cores, 30 fps, counted over %.0f s after the stream's first %.0f s; age: from a "
                "frame's last byte\n   to its showing in preview (the frame number read from its stamp); "
                "passes from the fault layer's launches\n",
                seconds, settleSeconds);
    printBackendHeader();
    // A camera with a choice of sizes: the "size shown" column tells which one a backend took. The
    // conditions added below offer a single size, so there both backends handle the same frames.
    CameraCondition severalSizes;
    severalSizes.width = 1280;
    severalSizes.height = 720;
    severalSizes.moreSizes = {{640, 480}, {1920, 1080}, {3840, 2160}};
    severalSizes.seconds = seconds;
    std::vector<CameraCondition> conditions{severalSizes};
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1280, 720}, {1920, 1080}, {3840, 2160}}) {
        CameraCondition condition;
        condition.width = width;
        condition.height = height;
        condition.seconds = seconds;
        conditions.push_back(condition);
    }
    // Conditions on the outside, backends within: the two rows of a condition follow each other
    // and are measured close together in time.
    for (const CameraCondition& condition : conditions)
        for (const Backend& backend : backends)
            printBackendRow(backend.name, condition, measureCameraRate(*backend.tools, condition));
    std::printf("load average after: %s\n\n", loadAverage().c_str());
}
