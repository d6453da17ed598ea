#include "CameraRate.h"

#include "BackgroundLoad.h"
#include "CameraEnvironment.h"
#include "Processes.h"
#include "ScratchFolder.h"
#include "Timing.h"
#include "VirtualScreen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double settleSeconds = 2.0; // of the stream, before anything is counted

[[noreturn]] void fail(const std::string& what)
{
    std::fflush(stdout);
    std::cerr << "camera rate: " << what << std::endl;
    std::exit(EXIT_FAILURE);
}

std::string contentsOf(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

long linesStartingWith(const fs::path& file, const std::string& start)
{
    std::ifstream in(file);
    long count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            ++count;
    return count;
}

// A process of the benchmark's, ended with SIGTERM when this ends (taskset execs the command, so
// the process is the command itself).
double streamStartMs(const testCamera::CameraLog& log)
{
    for (const std::string& line : log.events)
        if (line.rfind("stream start=", 0) == 0)
            return std::stod(line.substr(13)) / 1000;
    return -1;
}

int buffersGranted(const testCamera::CameraLog& log)
{
    int granted = 0;
    for (const std::string& line : log.events)
        if (line.rfind("reqbufs ", 0) == 0 && line.find("granted=0") == std::string::npos)
            granted = std::atoi(line.c_str() + line.find("granted=") + 8);
    return granted;
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// The camera's figures over [fromMs, toMs) of the stream.
void addCameraFigures(CameraFigures& figures, const testCamera::CameraLog& log, double fromMs, double toMs,
                      double framesPerSecond)
{
    const double periodMs = 1000.0 / framesPerSecond;
    figures.framesBegun = static_cast<long>(std::ceil(toMs / periodMs) - std::ceil(fromMs / periodMs));
    long dropped = 0;
    for (const double at : log.droppedAtMs)
        dropped += at >= fromMs && at < toMs;
    figures.droppedPercent = figures.framesBegun > 0 ? 100.0 * dropped / figures.framesBegun : 0;
    std::vector<double> ages;
    for (const testCamera::LoggedFrame& frame : testCamera::framesTaken(log))
        if (frame.dequeuedMs >= fromMs && frame.dequeuedMs < toMs)
            ages.push_back(frame.dequeuedMs - frame.capturedMs);
    figures.ageMedianMs = median(ages);
    figures.age95Ms = quantile(ages, 0.95);
    figures.buffersGranted = buffersGranted(log);
}

std::string sizeText(const CameraCondition& condition)
{
    return std::to_string(condition.width) + "x" + std::to_string(condition.height);
}

// The camera and the fault layer preloaded, the camera's settings, the display, both logs, and
// GStreamer's registry in a cache folder beside the benchmark (not the user's).
std::vector<std::string> programEnvironment(const CameraTools& tools, const testCamera::CameraSettings& camera,
                                            const std::string& display, const fs::path& folder,
                                            const fs::path& cameraLog, const fs::path& openclLog)
{
    std::vector<std::string> entries = testCamera::environment(camera, cameraLog);
    entries.front() = "LD_PRELOAD=" + tools.faultLayer + ":" + tools.camera;
    const fs::path cache = fs::read_symlink("/proc/self/exe").parent_path() / "cache";
    for (const std::string& entry :
         {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
          "XDG_CACHE_HOME=" + cache.string(), "OPENCL_FAULT_LOG=" + openclLog.string(),
          std::string("OPENCL_FAULT_CALL="), std::string("OPENCL_FAULT_AT="), std::string("OPENCL_FAULT_STATUS=")})
        entries.push_back(entry);
    return environmentWith(entries);
}

testCamera::CameraSettings cameraOf(const CameraCondition& condition)
{
    testCamera::CameraSettings camera;
    camera.width = condition.width;
    camera.height = condition.height;
    camera.moreSizes = condition.moreSizes;
    camera.format = condition.format;
    camera.framesPerSecond = condition.framesPerSecond;
    if (condition.maxBuffers > 0)
        camera.maxBuffers = condition.maxBuffers;
    return camera;
}

// One run of the program with the test camera, under an X server of its own, in a scratch folder
// (its kernel sources linked in), its standard output and error in one file.
class ProgramRun {
public:
    ProgramRun(const CameraTools& tools, const testCamera::CameraSettings& camera, const std::string& cores,
               const std::string& what)
        : folder("edgeInk-camera"), what(what)
    {
        fs::create_directory(folder.path() / "runtime");
        chmod((folder.path() / "runtime").c_str(), 0700);
        fs::create_directory_symlink(fs::absolute(tools.sourceFolder), folder.path() / "src");
        // exit() skips the destructors: the server, the program and the folder are cleared away
        // before the benchmark ends on a failure.
        server.emplace(cores);
        if (!server->started()) {
            server.reset();
            fs::remove_all(folder.path());
            fail("Xvfb did not start");
        }
        std::vector<std::string> command = tools.program;
        if (tools.logsShownFrames)
            command.push_back(shownLog().string());
        const std::vector<std::string> entries =
            programEnvironment(tools, camera, server->name(), folder.path(), cameraLog(), openclLog());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
        const std::string output = outputFile().string();
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        program.emplace(onCores(cores, command), entries, &actions);
        posix_spawn_file_actions_destroy(&actions);
    }

    fs::path cameraLog() const { return folder.path() / "camera.log"; }
    fs::path openclLog() const { return folder.path() / "opencl.log"; }
    fs::path shownLog() const { return folder.path() / "shown.log"; }
    fs::path outputFile() const { return folder.path() / "program.out"; }
    RunningProcess& process() { return *program; }
    pid_t serverId() const { return server->pid(); }

    [[noreturn]] void giveUp(const std::string& why)
    {
        program->end();
        server.reset();
        const std::string text = contentsOf(outputFile());
        fs::remove_all(folder.path());
        fail(why + " (" + what + "): " + text);
    }

    // When the camera's stream started, on the monotonic clock, once the program's frame loop runs.
    double streamStartOnceLooping()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        double streamStart = -1;
        while (linesStartingWith(openclLog(), "clEnqueueNDRangeKernel ") == 0 || streamStart < 0) {
            if (!program->running() || Clock::now() > deadline)
                giveUp("the program did not reach its frame loop");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            streamStart = streamStartMs(testCamera::readLog(cameraLog()));
        }
        return streamStart;
    }

private:
    ScratchFolder folder;
    std::string what;
    std::optional<VirtualScreen> server;
    std::optional<RunningProcess> program;
};

// The age of the frames shown over [fromMs, toMs) of the stream, from the frame's last byte to the
// moment it was shown, and the size of the last frame shown.
void addShownFigures(CameraFigures& figures, const fs::path& shownLog, const testCamera::CameraLog& log,
                     double streamStart, double fromMs, double toMs)
{
    std::map<long, double> capturedMs;
    for (const testCamera::LoggedFrame& frame : log.dequeued)
        capturedMs[frame.sequence] = frame.capturedMs;
    std::vector<double> ages;
    std::ifstream in(shownLog);
    for (std::string line; std::getline(in, line);) {
        const double atMs = testCamera::field(line, "at") / 1000 - streamStart;
        const auto captured = capturedMs.find(static_cast<long>(testCamera::field(line, "seq")));
        if (atMs >= fromMs && atMs < toMs && captured != capturedMs.end())
            ages.push_back(atMs - captured->second);
        const std::size_t size = line.find(" size=");
        if (size != std::string::npos)
            figures.shownSize = line.substr(size + 6);
    }
    figures.shownFrames = static_cast<long>(ages.size());
    figures.shownAgeMedianMs = median(ages);
    figures.shownAge95Ms = quantile(ages, 0.95);
}

} // namespace

CameraFigures measureCameraRate(const CameraTools& tools, const CameraCondition& condition)
{
    ProgramRun run(tools, cameraOf(condition), condition.cores, sizeText(condition) + " " + condition.format);
    const double streamStart = run.streamStartOnceLooping();
    const double settled = std::max(nowMs() + 1000, streamStart + settleSeconds * 1000);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(settled - nowMs()));

    const double fromMs = nowMs() - streamStart;
    const long launchesBefore = linesStartingWith(run.openclLog(), "clEnqueueNDRangeKernel ");
    const double programBefore = cpuMillisecondsOf(run.process().id()), serverBefore = cpuMillisecondsOf(run.serverId());
    const double mainBefore = mainThreadCpuMillisecondsOf(run.process().id());
    std::this_thread::sleep_for(std::chrono::duration<double>(condition.seconds));
    const long launchesAfter = linesStartingWith(run.openclLog(), "clEnqueueNDRangeKernel ");
    const double programAfter = cpuMillisecondsOf(run.process().id()), serverAfter = cpuMillisecondsOf(run.serverId());
    const double mainAfter = mainThreadCpuMillisecondsOf(run.process().id());
    const double toMs = nowMs() - streamStart;
    if (!run.process().running())
        run.giveUp("the program ended while it was counted");
    run.process().end();

    CameraFigures figures;
    figures.passes = (launchesAfter - launchesBefore) / 3;
    figures.passesPerSecond = figures.passes / ((toMs - fromMs) / 1000);
    const double passes = static_cast<double>(std::max(figures.passes, 1L));
    figures.programCpuMsPerPass = (programAfter - programBefore) / passes;
    figures.mainThreadCpuMsPerPass = (mainAfter - mainBefore) / passes;
    figures.serverCpuMsPerPass = (serverAfter - serverBefore) / passes;
    const testCamera::CameraLog log = testCamera::readLog(run.cameraLog());
    addCameraFigures(figures, log, fromMs, toMs, condition.framesPerSecond);
    if (tools.logsShownFrames)
        addShownFigures(figures, run.shownLog(), log, streamStart, fromMs, toMs);
    return figures;
}

CameraEnd measureCameraEnd(const CameraTools& tools, const testCamera::CameraSettings& camera, double giveUpSeconds)
{
    ProgramRun run(tools, camera, "", "a camera that fails");
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::duration<double>(giveUpSeconds);
    while (run.process().running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double endedMs = nowMs();
    CameraEnd end;
    end.ended = !run.process().running();
    if (end.ended)
        end.waitStatus = *run.process().waitStatus();
    end.secondsFromStart = std::chrono::duration<double>(Clock::now() - started).count();
    run.process().end();
    const testCamera::CameraLog log = testCamera::readLog(run.cameraLog());
    end.framesDequeued = static_cast<long>(log.dequeued.size());
    const double streamStart = streamStartMs(log);
    if (streamStart >= 0 && !log.dequeued.empty())
        end.secondsAfterLastFrame = (endedMs - streamStart - log.dequeued.back().dequeuedMs) / 1000;
    end.output = contentsOf(run.outputFile());
    return end;
}

namespace {

void printHeader()
{
    std::printf("%-10s %-5s %5s %6s %8s %9s %9s %7s %9s %9s %10s %10s\n", "size", "form", "fps", "cores",
                "buffers", "passes/s", "dropped", "frames", "age med", "age 95%", "program", "X server");
    std::printf("%-10s %-5s %5s %6s %8s %9s %9s %7s %9s %9s %10s %10s\n", "", "", "", "", "granted", "",
                "%", "begun", "ms", "ms", "CPU ms/pass", "CPU ms/pass");
}

void printRow(const CameraCondition& condition, const CameraFigures& figures)
{
    std::printf("%-10s %-5s %5.1f %6s %8d %9.1f %9.1f %7ld %9.2f %9.2f %10.2f %10.2f\n",
                sizeText(condition).c_str(), condition.format.c_str(), condition.framesPerSecond,
                condition.cores.empty() ? "all" : condition.cores.c_str(), figures.buffersGranted,
                figures.passesPerSecond, figures.droppedPercent, figures.framesBegun, figures.ageMedianMs,
                figures.age95Ms, figures.programCpuMsPerPass, figures.serverCpuMsPerPass);
    std::fflush(stdout);
}

void printConditions(double seconds)
{
    std::printf("edgeInk reading the test camera (USB timing) through OpenCV's V4L2 backend (cv::CAP_V4L2; "
                "GStreamer's\nv4l2src installed), with its own Xvfb server;\ncounted over %.0f s after the stream's first %.0f s: passes from the fault "
                "layer's launch lines, frames\ndropped for want of a queued buffer and frame age (last byte "
                "to dequeue) from the camera's log,\nCPU time of the program and of its X server from "
                "/proc; cores 0,1: both under taskset -c 0,1\n",
                seconds, settleSeconds);
}

} // namespace

void printCameraSection(const CameraTools& tools, bool quick)
{
    const double seconds = quick ? 3 : 8;
    std::printf("== the real program with the test camera at 30 fps ==\n");
    printConditions(seconds);
    printHeader();
    const std::vector<std::pair<int, int>> sizes{{640, 480}, {1280, 720}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    const std::vector<std::string> formats{"YUYV", "MJPG", "YUYV", "YUYV", "YUYV"};
    for (const std::string cores : {"", "0,1"})
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            CameraCondition condition;
            condition.width = sizes[i].first;
            condition.height = sizes[i].second;
            condition.format = formats[i];
            condition.cores = cores;
            condition.seconds = seconds;
            printRow(condition, measureCameraRate(tools, condition));
        }
    std::printf("\n");

    std::printf("== buffers: 3840 x 2160 YUYV at 30 fps on cores 0,1, the camera granting at most 1, 2 "
                "or 4 buffers,\nthe program and its copy with OpenCV's plain reads (edgeInkCopy "
                "plain-reads), interleaved ==\n");
    printHeader();
    const CameraTools plain{tools.programWithPlainReads, {}, tools.faultLayer, tools.camera, tools.sourceFolder};
    for (const int buffers : {1, 2, 4})
        for (const CameraTools* program : {&tools, &plain}) {
            CameraCondition condition;
            condition.width = 3840;
            condition.height = 2160;
            condition.cores = "0,1";
            condition.maxBuffers = buffers;
            condition.seconds = seconds;
            std::printf("%s\n", program == &tools ? "edgeInk:" : "plain reads:");
            printRow(condition, measureCameraRate(*program, condition));
        }
    std::printf("\n");
}

namespace {

struct CostCondition {
    std::string cores; // a taskset list; empty: all
    int busyProcessors;
    std::string name;
};

// The builds' rows at one size under one condition, the builds interleaved over the rounds; the
// cores each build used.
std::vector<double> printCostRows(const std::vector<std::pair<std::string, CameraTools>>& builds, int width,
                                  int height, const CostCondition& condition, double seconds, int rounds)
{
    const BackgroundLoad load(condition.busyProcessors);
    std::vector<CameraFigures> sums(builds.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < builds.size(); ++k) {
            const std::size_t i = (k + round) % builds.size();
            CameraCondition camera;
            camera.width = width;
            camera.height = height;
            camera.cores = condition.cores;
            camera.seconds = seconds;
            const CameraFigures f = measureCameraRate(builds[i].second, camera);
            sums[i].passes += f.passes;
            sums[i].passesPerSecond += f.passesPerSecond / rounds;
            sums[i].programCpuMsPerPass += f.programCpuMsPerPass * f.passes;
            sums[i].mainThreadCpuMsPerPass += f.mainThreadCpuMsPerPass * f.passes;
            sums[i].serverCpuMsPerPass += f.serverCpuMsPerPass * f.passes;
        }
    std::vector<double> coresUsed;
    for (std::size_t i = 0; i < builds.size(); ++i) {
        const CameraFigures& f = sums[i];
        const double passes = static_cast<double>(std::max(f.passes, 1L));
        const double cpuPerPass = f.programCpuMsPerPass / passes;
        coresUsed.push_back(cpuPerPass * f.passesPerSecond / 1000);
        std::printf("%-10s %-11s %-44s %9.1f %11.3f %12.3f %12.2f %11.2f\n",
                    (std::to_string(width) + "x" + std::to_string(height)).c_str(), condition.name.c_str(),
                    builds[i].first.c_str(), f.passesPerSecond, coresUsed.back(),
                    f.mainThreadCpuMsPerPass / passes * f.passesPerSecond / 1000, cpuPerPass,
                    f.serverCpuMsPerPass / passes);
        std::fflush(stdout);
    }
    return coresUsed;
}

} // namespace

void printCameraCostSection(const std::vector<std::pair<std::string, CameraTools>>& builds, bool quick)
{
    const double seconds = quick ? 3 : 8;
    const int rounds = quick ? 1 : 2;
    std::printf("== what a live camera costs: YUYV at 30 fps, each build in turn, order rotated every round, "
                "%d rounds\n   of %.0f s summed; cores used: the program's CPU seconds per second (all its "
                "threads), from /proc;\n   0,1: the program and its X server under taskset -c 0,1; +4 busy: "
                "4 other processes spinning ==\n", rounds, seconds);
    std::printf("%-10s %-11s %-44s %9s %11s %12s %12s %11s\n", "size", "cores", "program", "passes/s",
                "cores used", "main thread", "CPU ms/pass", "X ms/pass");
    const std::vector<std::pair<int, int>> sizes{{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    const std::vector<CostCondition> conditions{{"", 0, "all"}, {"0,1", 0, "0,1"}, {"", 4, "all+4 busy"}};
    for (const auto& [width, height] : sizes) {
        std::vector<std::vector<double>> coresUsed;
        for (const CostCondition& condition : conditions)
            coresUsed.push_back(printCostRows(builds, width, height, condition, seconds, rounds));
        for (std::size_t i = 0; i < builds.size(); ++i)
            std::printf("%-10s %-11s %-44s   cores used, all / 2: %.2f\n", "", "", builds[i].first.c_str(),
                        coresUsed[0][i] / coresUsed[1][i]);
    }
    std::printf("\n");
}

namespace {

std::string endText(const CameraEnd& end, double giveUpSeconds)
{
    char text[96];
    if (!end.ended)
        std::snprintf(text, sizeof text, "still running after %.0f s (ended by SIGTERM)", giveUpSeconds);
    else if (WIFEXITED(end.waitStatus))
        std::snprintf(text, sizeof text, "exit %d after %.1f s", WEXITSTATUS(end.waitStatus), end.secondsFromStart);
    else
        std::snprintf(text, sizeof text, "signal %d after %.1f s", WTERMSIG(end.waitStatus), end.secondsFromStart);
    return text;
}

// The lines of a run's standard error, quoted, " | " between them.
std::string quotedLines(const std::string& output)
{
    std::istringstream in(output);
    std::string quoted;
    for (std::string line; std::getline(in, line);)
        quoted += (quoted.empty() ? "\"" : " | \"") + line + "\"";
    return quoted.empty() ? "(none)" : quoted;
}

struct Backend {
    const char* name;
    const CameraTools* tools;
};

void printFailures(const std::vector<Backend>& backends, double giveUpSeconds)
{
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
    faults[0] = {"stalls after 15 frames", {}};
    faults[0].camera.stallAfter = failingFrame;
    faults[1] = {"unplugged after 15 taken", {}};
    faults[1].camera.unplugAfter = failingFrame;
    faults[2] = {"busy (open: EBUSY)", {}};
    faults[2].camera.openError = "EBUSY";
    for (const Fault& fault : faults)
        for (const Backend& backend : backends) {
            const CameraEnd end = measureCameraEnd(*backend.tools, fault.camera, giveUpSeconds);
            char quiet[16] = "-";
            if (end.secondsAfterLastFrame >= 0)
                std::snprintf(quiet, sizeof quiet, "%.1f", end.secondsAfterLastFrame);
            std::printf("%-14s %-26s %-44s %9s %7ld  %s\n", backend.name, fault.name,
                        endText(end, giveUpSeconds).c_str(), quiet, end.framesDequeued, quotedLines(end.output).c_str());
            std::fflush(stdout);
        }
}

void printBackendHeader()
{
    std::printf("%-14s %-34s %9s %7s %9s %9s %10s %10s  %s\n", "backend", "camera offers", "passes/s", "shown",
                "age med", "age 95%", "program", "X server", "size shown");
    std::printf("%-14s %-34s %9s %7s %9s %9s %10s %10s\n", "", "", "", "frames", "ms", "ms", "CPU ms/pass",
                "CPU ms/pass");
}

void printBackendRow(const char* backend, const CameraCondition& condition, const CameraFigures& figures)
{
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
    std::printf("load average before: %s\n", loadAverage().c_str());
    printFailures(backends, giveUpSeconds);

    std::printf("-- all cores, 30 fps, counted over %.0f s after the stream's first %.0f s; age: from a "
                "frame's last byte\n   to its showing in preview (the frame number read from its stamp); "
                "passes from the fault layer's launches\n",
                seconds, settleSeconds);
    printBackendHeader();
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
    for (const CameraCondition& condition : conditions)
        for (const Backend& backend : backends)
            printBackendRow(backend.name, condition, measureCameraRate(*backend.tools, condition));
    std::printf("load average after: %s\n\n", loadAverage().c_str());
}

namespace {

// The condition the command line names; false when it names none.
bool parseCondition(const std::vector<std::string>& arguments, CameraCondition& condition)
{
    if (arguments.size() != 6 ||
        std::sscanf(arguments[0].c_str(), "%dx%d", &condition.width, &condition.height) != 2)
        return false;
    try {
        condition.format = arguments[1];
        condition.framesPerSecond = std::stod(arguments[2]);
        condition.cores = arguments[3] == "all" ? "" : arguments[3];
        condition.maxBuffers = std::stoi(arguments[4]);
        condition.seconds = std::stod(arguments[5]);
    } catch (const std::exception&) {
        return false;
    }
    return condition.format == "YUYV" || condition.format == "MJPG";
}

} // namespace

int runCameraCondition(const CameraTools& tools, const std::vector<std::string>& arguments)
{
    CameraCondition condition;
    if (!parseCondition(arguments, condition)) {
        std::fprintf(stderr, "usage: pipelineBench --camera WxH YUYV|MJPG FPS CORES BUFFERS SECONDS\n"
                             "  CORES: all, or a taskset list such as 0,1; BUFFERS 0: as many as "
                             "OpenCV asks for\n");
        return EXIT_FAILURE;
    }
    printConditions(condition.seconds);
    printHeader();
    printRow(condition, measureCameraRate(tools, condition));
    return EXIT_SUCCESS;
}
