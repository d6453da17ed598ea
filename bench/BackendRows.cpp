// Camera 0 through OpenCV's two backends, GStreamer's v4l2src installed, through the program's
// copies edgeInkCopy camera0 v4l2 (cv::VideoCapture(0, cv::CAP_V4L2), as the program) and camera0
// default (cv::VideoCapture(0): OpenCV's own order, GStreamer first): how each ends when the camera
// stalls, is unplugged or is busy; the frame size chosen from a camera that offers several; passes,
// the age of the frames shown in preview, and CPU time at 1280 x 720, 1920 x 1080 and 3840 x 2160.
#include "CameraRun.h"
#include "ProgramUnderX.h"
#include "Rows.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> copyThrough(const std::string& backend)
{
    return {benchTools().programCopy, "camera0", backend};
}

std::string endText(const CameraEnd& end, double giveUpSeconds)
{
    char text[96];
    if (!end.ended)
        std::snprintf(text, sizeof text, "still running after %.0f s (ended by SIGTERM)", giveUpSeconds);
    else if (end.process.exited)
        std::snprintf(text, sizeof text, "exit %d after %.1f s", end.process.exitStatus, end.secondsFromStart);
    else
        std::snprintf(text, sizeof text, "signal %d after %.1f s", end.process.signal, end.secondsFromStart);
    return text;
}

// The lines of a run's output, quoted, " | " between them.
std::string quotedLines(const std::string& output)
{
    std::istringstream in(output);
    std::string quoted;
    for (std::string line; std::getline(in, line);)
        quoted += (quoted.empty() ? "\"" : " | \"") + line + "\"";
    return quoted.empty() ? "(none)" : quoted;
}

struct Fault {
    std::string name;
    testCamera::CameraSettings camera;
};

std::vector<Fault> faults()
{
    constexpr long failingFrame = 15;
    std::vector<Fault> made{{"stalls_after_15", {}}, {"unplugged_after_15", {}}, {"busy", {}}};
    made[0].camera.stallAfter = failingFrame;
    made[1].camera.unplugAfter = failingFrame;
    made[2].camera.openError = "EBUSY";
    return made;
}

} // namespace

void registerBackendRows()
{
    for (const std::string backend : {"v4l2", "default"}) {
        // OpenCV's own select timeout (no OPENCV_VIDEOIO_V4L_SELECT_TIMEOUT); the label says how the
        // run ended and what it wrote.
        for (const Fault& fault : faults())
            registerProgramRow("camera_failure/" + backend + "/" + fault.name + "/640x480", [=](benchmark::State& state) {
                const double giveUpSeconds = benchOptions().quick ? 1 : 40;
                std::vector<std::string> command = copyThrough(backend);
                command.push_back("shown.log");
                const CameraEnd end = measureCameraEnd(command, fault.camera, giveUpSeconds);
                state.SetIterationTime(end.secondsFromStart);
                setCounters(state, {{"seconds_to_end", end.ended ? end.secondsFromStart : -1},
                                    {"quiet_s", end.secondsAfterLastFrame},
                                    {"frames_dequeued", static_cast<double>(end.framesDequeued)}});
                state.SetLabel(endText(end, giveUpSeconds) + "; " +
                               quotedLines(end.process.standardOutput + end.process.standardError));
            }, 1);
        std::vector<std::pair<std::string, CameraCondition>> offers;
        CameraCondition several;
        several.camera.width = 1280;
        several.camera.height = 720;
        several.camera.moreSizes = {{640, 480}, {1920, 1080}, {3840, 2160}};
        offers.push_back({"several_sizes/1280x720", several});
        for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1280, 720}, {1920, 1080}, {3840, 2160}}) {
            CameraCondition one;
            one.camera.width = width;
            one.camera.height = height;
            offers.push_back({"one_size/" + sizeName(width, height), one});
        }
        for (const auto& [offered, condition] : offers)
            registerProgramRow("camera_backend/" + backend + "/" + offered, [=](benchmark::State& state) {
                const CameraFigures f = measureCameraRate(copyThrough(backend), condition, true);
                state.SetIterationTime(countSeconds(condition.seconds));
                setCounters(state, {{"passes_per_s", f.passesPerSecond},
                                    {"shown_frames", static_cast<double>(f.shownFrames)},
                                    {"shown_age_median_ms", f.shownAgeMedianMs},
                                    {"shown_age_95_ms", f.shownAge95Ms}, {"cpu_ms_per_pass", f.programCpuMsPerPass},
                                    {"x_ms_per_pass", f.serverCpuMsPerPass}});
                state.SetLabel("size shown " + f.shownSize);
            }, 1);
    }
}
