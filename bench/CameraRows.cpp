// The real program reading the test camera (USB timing, 30 fps) through OpenCV's V4L2 backend: at
// every size on all cores, on 2 and beside 4 busy processes, what a live camera costs (the
// program's CPU seconds per second and its main thread's), how many frames find no queued buffer
// and how old a frame is when the program takes it; then, where the loop is slower than the
// camera, what the camera's buffer count does to the program and to its copy with OpenCV's plain
// reads (edgeInkCopy plain-reads).
#include "BackgroundLoad.h"
#include "CameraRun.h"
#include "FrameSizes.h"
#include "ProgramUnderX.h"
#include "Rows.h"

#include <string>
#include <vector>

namespace {

void report(benchmark::State& state, const CameraFigures& f, double seconds)
{
    state.SetIterationTime(seconds);
    setCounters(state, {{"passes_per_s", f.passesPerSecond}, {"cores_used", f.coresUsed},
                        {"main_thread_cores", f.mainThreadCores}, {"cpu_ms_per_pass", f.programCpuMsPerPass},
                        {"x_ms_per_pass", f.serverCpuMsPerPass}, {"x_cores", f.serverCores}, {"dropped_pct", f.droppedPercent},
                        {"frames_begun", static_cast<double>(f.framesBegun)}, {"age_median_ms", f.ageMedianMs},
                        {"age_95_ms", f.age95Ms}, {"buffers_granted", static_cast<double>(f.buffersGranted)}});
}

void registerCameraRow(const std::string& name, const std::vector<std::string>& command, const CameraCondition& condition,
                       int busyProcessors, int fullRounds)
{
    registerProgramRow(name, [=](benchmark::State& state) {
        const BackgroundLoad load(busyProcessors);
        report(state, measureCameraRate(command, condition), countSeconds(condition.seconds));
    }, fullRounds);
}

CameraCondition conditionOf(int width, int height, const std::string& format, const std::string& cores)
{
    CameraCondition condition;
    condition.camera.width = width;
    condition.camera.height = height;
    condition.camera.format = format;
    condition.cores = cores;
    return condition;
}

} // namespace

void registerCameraRows()
{
    const std::vector<std::string> program{benchTools().program};
    for (const FrameSize size : frameSizes) {
        const std::string name = sizeName(size.width, size.height);
        registerCameraRow("camera/YUYV/all/" + name, program, conditionOf(size.width, size.height, "YUYV", ""), 0, 2);
        registerCameraRow("camera/YUYV/2cores/" + name, program, conditionOf(size.width, size.height, "YUYV", "0,1"),
                          0, 2);
        registerCameraRow("camera/YUYV/all+4busy/" + name, program,
                          conditionOf(size.width, size.height, "YUYV", ""), 4, 2);
    }
    for (const auto& [cores, coresName] : {std::pair{"", "all"}, {"0,1", "2cores"}})
        registerCameraRow(std::string("camera/MJPG/") + coresName + "/1280x720", program,
                          conditionOf(1280, 720, "MJPG", cores), 0, 1);
    const std::vector<std::string> plainReads{benchTools().programCopy, "plain-reads"};
    for (const int buffers : {1, 2, 4}) {
        CameraCondition condition = conditionOf(3840, 2160, "YUYV", "0,1");
        condition.camera.maxBuffers = buffers;
        const std::string where = "/" + std::to_string(buffers) + "_buffers/2cores/3840x2160";
        registerCameraRow("camera_buffers/edgeInk" + where, program, condition, 0, 1);
        registerCameraRow("camera_buffers/plain_reads" + where, plainReads, condition, 0, 1);
    }
}
