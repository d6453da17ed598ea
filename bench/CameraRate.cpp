#include "CameraRate.h"

#include "CameraEnvironment.h"
#include "Processes.h"
#include "ScratchFolder.h"
#include "Timing.h"
#include "VirtualScreen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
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

// The camera and the fault layer preloaded, the camera's settings, the display and both logs.
std::vector<std::string> programEnvironment(const CameraTools& tools, const CameraCondition& condition,
                                            const std::string& display, const fs::path& folder,
                                            const fs::path& cameraLog, const fs::path& openclLog)
{
    testCamera::CameraSettings camera;
    camera.width = condition.width;
    camera.height = condition.height;
    camera.format = condition.format;
    camera.framesPerSecond = condition.framesPerSecond;
    if (condition.maxBuffers > 0)
        camera.maxBuffers = condition.maxBuffers;
    std::vector<std::string> entries = testCamera::environment(camera, cameraLog);
    entries.front() = "LD_PRELOAD=" + tools.faultLayer + ":" + tools.camera;
    for (const std::string& entry :
         {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
          "OPENCL_FAULT_LOG=" + openclLog.string(), std::string("OPENCL_FAULT_CALL="),
          std::string("OPENCL_FAULT_AT="), std::string("OPENCL_FAULT_STATUS=")})
        entries.push_back(entry);
    return environmentWith(entries);
}

} // namespace

CameraFigures measureCameraRate(const CameraTools& tools, const CameraCondition& condition)
{
    const ScratchFolder folder("edgeInk-camera");
    fs::create_directory(folder.path() / "runtime");
    chmod((folder.path() / "runtime").c_str(), 0700);
    fs::create_directory_symlink(fs::absolute(tools.sourceFolder), folder.path() / "src");
    const fs::path cameraLog = folder.path() / "camera.log";
    const fs::path openclLog = folder.path() / "opencl.log";
    // exit() skips the destructors: the server, the program and the folder are cleared away
    // before the benchmark ends on a failure.
    std::optional<VirtualScreen> server;
    server.emplace(condition.cores);
    if (!server->started()) {
        server.reset();
        fs::remove_all(folder.path());
        fail("Xvfb did not start");
    }

    const std::vector<std::string> entries =
        programEnvironment(tools, condition, server->name(), folder.path(), cameraLog, openclLog);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.path().c_str());
    const std::string output = (folder.path() / "program.out").string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    RunningProcess program(onCores(condition.cores, tools.program), entries, &actions);
    posix_spawn_file_actions_destroy(&actions);

    const auto giveUp = [&](const std::string& what) {
        program.end();
        server.reset();
        const std::string text = contentsOf(output);
        fs::remove_all(folder.path());
        fail(what + " (" + sizeText(condition) + " " + condition.format + "): " + text);
    };
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    double streamStart = -1;
    while (linesStartingWith(openclLog, "clEnqueueNDRangeKernel ") == 0 || streamStart < 0) {
        if (!program.running() || Clock::now() > deadline)
            giveUp("the program did not reach its frame loop");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        streamStart = streamStartMs(testCamera::readLog(cameraLog));
    }
    const double settled = std::max(nowMs() + 1000, streamStart + settleSeconds * 1000);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(settled - nowMs()));

    const double fromMs = nowMs() - streamStart;
    const long launchesBefore = linesStartingWith(openclLog, "clEnqueueNDRangeKernel ");
    const double programBefore = cpuMillisecondsOf(program.id()), serverBefore = cpuMillisecondsOf(server->pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(condition.seconds));
    const long launchesAfter = linesStartingWith(openclLog, "clEnqueueNDRangeKernel ");
    const double programAfter = cpuMillisecondsOf(program.id()), serverAfter = cpuMillisecondsOf(server->pid());
    const double toMs = nowMs() - streamStart;
    if (!program.running())
        giveUp("the program ended while it was counted");
    program.end();

    CameraFigures figures;
    figures.passes = (launchesAfter - launchesBefore) / 3;
    figures.passesPerSecond = figures.passes / ((toMs - fromMs) / 1000);
    const double passes = static_cast<double>(std::max(figures.passes, 1L));
    figures.programCpuMsPerPass = (programAfter - programBefore) / passes;
    figures.serverCpuMsPerPass = (serverAfter - serverBefore) / passes;
    addCameraFigures(figures, testCamera::readLog(cameraLog), fromMs, toMs, condition.framesPerSecond);
    return figures;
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
    std::printf("edgeInk reading the test camera (USB timing) through OpenCV's V4L2 backend, with its own "
                "Xvfb server;\ncounted over %.0f s after the stream's first %.0f s: passes from the fault "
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
