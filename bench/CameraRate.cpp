/*
 * Runs the program under an X server of its own with a test camera and a fault layer preloaded,
 * and turns the logs they write into pass rates, frame ages, drops and CPU time. A ProgramRun
 * holds the folder, server and process of one run; the measuring functions wait on it, read
 * counters before and after a span, end it and then read its logs. Camera times count from the
 * stream's start while nowMs() counts on the steady clock, so the stream's start has to be known
 * before the two can be compared. The pipeline benchmark uses the same clock and camera figures.
 */
#include "CameraRate.h"

#include "BackgroundLoad.h"
#include "CameraEnvironment.h"
#include "ChildProcess.h"
#include "FrameSizes.h"
#include "ProcessStatus.h"
#include "Timing.h"
#include "VirtualDisplay.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Flushes the table printed so far before the message. Destructors of local objects do not run on
// exit(), which is why ProgramRun::giveUp cleans up before it calls this.
[[noreturn]] void fail(const std::string& what)
{
    std::fflush(stdout);
    std::cerr << "camera rate: " << what << std::endl;
    std::exit(EXIT_FAILURE);
}

// A file that does not exist yet counts as 0, which lets streamStartOnceLooping poll before the
// log is written. rfind with position 0 tests the start of the line alone.
long linesStartingWith(const fs::path& file, const std::string& start)
{
    std::ifstream in(file);
    long count = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            ++count;
    return count;
}

} // namespace

double streamStartMs(const testCamera::CameraLog& log)
{
    // 13 is the length of "stream start=". The log gives microseconds, so 5000000 becomes 5000 ms.
    // -1 tells callers that are polling that no start is logged yet.
    for (const std::string& line : log.events)
        if (line.rfind("stream start=", 0) == 0)
            return std::stod(line.substr(13)) / 1000;
    return -1;
}

namespace {

int buffersGranted(const testCamera::CameraLog& log)
{
    // The last request that granted buffers counts. Lines with granted=0 are passed over, since
    // asking V4L2 for no buffers is how they are released, and that would hide the number used.
    int granted = 0;
    for (const std::string& line : log.events)
        if (line.rfind("reqbufs ", 0) == 0 && line.find("granted=0") == std::string::npos)
            granted = std::atoi(line.c_str() + line.find("granted=") + 8);
    return granted;
}

} // namespace

double nowMs()
{
    // steady_clock does not jump when the system time is set, and on Linux it has the same origin
    // in each process, so stamps from the camera's process can be subtracted from it.
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

void addCameraFigures(CameraFigures& figures, const testCamera::CameraLog& log, double fromMs, double toMs,
                      double framesPerSecond)
{
    const double periodMs = 1000.0 / framesPerSecond;
    // Frame k begins at k periods, so this counts the beginnings in [fromMs, toMs). At 30 fps,
    // 1010 to 2010 ms is 30.3 to 60.3 periods: 61 - 31 = 30 frames.
    figures.framesBegun = static_cast<long>(std::ceil(toMs / periodMs) - std::ceil(fromMs / periodMs));
    long dropped = 0;
    // The comparison adds 1 or 0. The span is half open here as well, to match framesBegun.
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

std::vector<std::string> programRunEnvironment(const std::string& display, const std::filesystem::path& folder,
                                               const std::filesystem::path& openclLog)
{
    const fs::path cache = fs::read_symlink("/proc/self/exe").parent_path() / "cache";
    return {"DISPLAY=" + display, "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
            "XDG_CACHE_HOME=" + cache.string(), "OPENCL_FAULT_LOG=" + openclLog.string(),
            "OPENCL_FAULT_CALL=", "OPENCL_FAULT_AT=", "OPENCL_FAULT_STATUS="};
}

namespace {

// The camera and the fault layer preloaded, the camera's settings, and what every run is given.
std::vector<std::string> programEnvironment(const CameraTools& tools, const testCamera::CameraSettings& camera,
                                            const std::string& display, const fs::path& folder,
                                            const fs::path& cameraLog, const fs::path& openclLog)
{
    std::vector<std::string> entries = testCamera::environment(camera, cameraLog);
    // Overwrites the first entry of testCamera::environment, which therefore has to be its
    // LD_PRELOAD; another entry in that place would be lost. Both libraries go into one value
    // because the variable is a single list.
    entries.front() = "LD_PRELOAD=" + tools.faultLayer + ":" + tools.camera;
    const std::vector<std::string> common = programRunEnvironment(display, folder, openclLog);
    entries.insert(entries.end(), common.begin(), common.end());
    return entries;
}

testCamera::CameraSettings cameraOf(const CameraCondition& condition)
{
    testCamera::CameraSettings camera;
    camera.width = condition.width;
    camera.height = condition.height;
    camera.moreSizes = condition.moreSizes;
    camera.format = condition.format;
    camera.framesPerSecond = condition.framesPerSecond;
    // Zero or less keeps the test camera's own default.
    if (condition.maxBuffers > 0)
        camera.maxBuffers = condition.maxBuffers;
    return camera;
}

// One run of the program with the test camera, under an X server of its own, in a scratch folder
// (its kernel sources linked in).
class ProgramRun {
public:
    ProgramRun(const CameraTools& tools, const testCamera::CameraSettings& camera, const std::string& cores,
               const std::string& what)
        : what(what), server(screenSize, cores)
    {
        fs::create_directory(folder.path() / "runtime");
        chmod((folder.path() / "runtime").c_str(), 0700);
        // The link's target has to be absolute: a relative one would be looked up from the scratch
        // folder.
        fs::create_directory_symlink(fs::absolute(tools.sourceFolder), folder.path() / "src");
        std::vector<std::string> command = tools.program;
        // Added last on the command line, and just for copies that write such a log.
        if (tools.logsShownFrames)
            command.push_back(shownLog().string());
        // Started here and not in the initialiser list, because the runtime folder and the source
        // link have to exist before the program runs.
        program = std::make_unique<ChildProcess>(
            onProcessors(cores, command), folder.path(),
            programEnvironment(tools, camera, server.name(), folder.path(), cameraLog(), openclLog()));
    }

    fs::path cameraLog() const { return folder.path() / "camera.log"; }
    fs::path openclLog() const { return folder.path() / "opencl.log"; }
    fs::path shownLog() const { return folder.path() / "shown.log"; }
    ChildProcess& process() { return *program; }
    pid_t serverId() const { return server.serverProcessId(); }
    // Ends the program (SIGTERM) and returns how it ended, with what it wrote.
    ProcessResult end()
    {
        // Also used after the program has ended by itself, where it serves to collect the status
        // and the output.
        program->terminate();
        return program->wait(std::chrono::seconds(5));
    }

    // exit() skips the destructors: the program and the folder are cleared away before the
    // benchmark ends on a failure.
    [[noreturn]] void giveUp(const std::string& why)
    {
        const ProcessResult ended = end();
        fs::remove_all(folder.path());
        fail(why + " (" + what + "): " + ended.standardOutput + ended.standardError);
    }

    // When the camera's stream started, on the monotonic clock, once the program's frame loop runs.
    double streamStartOnceLooping()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        double streamStart = -1;
        // Both are needed: a kernel launch shows that frames are being processed, and the stream's
        // start is the zero of the camera's times.
        while (linesStartingWith(openclLog(), "clEnqueueNDRangeKernel ") == 0 || streamStart < 0) {
            if (!program->running() || Clock::now() > deadline)
                giveUp("the program did not reach its frame loop");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            streamStart = streamStartMs(testCamera::readLog(cameraLog()));
        }
        return streamStart;
    }

private:
    // Members are destroyed in reverse order: the program goes first, then its X server, and the
    // folder they use last.
    ScratchDirectory folder;
    std::string what;
    VirtualDisplay server;
    std::unique_ptr<ChildProcess> program;
};

// The age of the frames shown over [fromMs, toMs) of the stream, from the frame's last byte to the
// moment it was shown, and the size of the last frame shown.
void addShownFigures(CameraFigures& figures, const fs::path& shownLog, const testCamera::CameraLog& log,
                     double streamStart, double fromMs, double toMs)
{
    // Keyed by the camera's sequence number, which the shown log repeats for each frame.
    std::map<long, double> capturedMs;
    for (const testCamera::LoggedFrame& frame : log.dequeued)
        capturedMs[frame.sequence] = frame.capturedMs;
    std::vector<double> ages;
    std::ifstream in(shownLog);
    for (std::string line; std::getline(in, line);) {
        // Microseconds on the monotonic clock, turned into milliseconds of the stream: at=5250000
        // with a start of 5000 ms is 250.
        const double atMs = testCamera::field(line, "at") / 1000 - streamStart;
        const auto captured = capturedMs.find(static_cast<long>(testCamera::field(line, "seq")));
        // A shown frame whose number is not among the dequeued ones has no capture time and is
        // left out.
        if (atMs >= fromMs && atMs < toMs && captured != capturedMs.end())
            ages.push_back(atMs - captured->second);
        // Taken from lines outside the span too, so the last size in the log is the one that
        // stays.
        const std::size_t size = line.find(" size=");
        if (size != std::string::npos)
            figures.shownSize = line.substr(size + 6);
    }
    figures.shownFrames = static_cast<long>(ages.size());
    figures.shownAgeMedianMs = median(ages);
    figures.shownAge95Ms = quantile(ages, 0.95);
}

} // namespace

std::string sizeText(const CameraCondition& condition)
{
    return std::to_string(condition.width) + "x" + std::to_string(condition.height);
}

CameraFigures measureCameraRate(const CameraTools& tools, const CameraCondition& condition)
{
    ProgramRun run(tools, cameraOf(condition), condition.cores, sizeText(condition) + " " + condition.format);
    const double streamStart = run.streamStartOnceLooping();
    const double settled = std::max(nowMs() + 1000, streamStart + settleSeconds * 1000);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(settled - nowMs()));

    // Kept as stream time, as the logs have it. The counters are read right after the clock, in
    // the same order as at the end.
    const double fromMs = nowMs() - streamStart;
    const long launchesBefore = linesStartingWith(run.openclLog(), "clEnqueueNDRangeKernel ");
    const pid_t programId = run.process().processId();
    const double programBefore = cpuMillisecondsOf(programId), serverBefore = cpuMillisecondsOf(run.serverId());
    // On Linux the main thread's id is the process id.
    const double mainBefore = threadCpuMillisecondsOf(programId, programId);
    std::this_thread::sleep_for(std::chrono::duration<double>(condition.seconds));
    const long launchesAfter = linesStartingWith(run.openclLog(), "clEnqueueNDRangeKernel ");
    const double programAfter = cpuMillisecondsOf(programId), serverAfter = cpuMillisecondsOf(run.serverId());
    const double mainAfter = threadCpuMillisecondsOf(programId, programId);
    const double toMs = nowMs() - streamStart;
    if (!run.process().running())
        run.giveUp("the program ended while it was counted");
    // Ended before the camera and shown logs are read, so they no longer grow.
    run.end();

    CameraFigures figures;
    // Three kernel launches make one pass: from 5 to 725 launches is 240 passes. A started pass at
    // the end is rounded away.
    figures.passes = (launchesAfter - launchesBefore) / 3;
    figures.passesPerSecond = figures.passes / ((toMs - fromMs) / 1000);
    // At least 1, so that a run without passes does not divide by zero; its per-pass figures are
    // then the whole CPU time.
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
    // Asked before run.end(), whose SIGTERM would make a program that is still running look as if
    // it had ended.
    end.ended = !run.process().running();
    end.secondsFromStart = std::chrono::duration<double>(Clock::now() - started).count();
    end.process = run.end();
    const testCamera::CameraLog log = testCamera::readLog(run.cameraLog());
    end.framesDequeued = static_cast<long>(log.dequeued.size());
    const double streamStart = streamStartMs(log);
    // Needs a started stream and a dequeued frame. Ending at 16500 ms with a start of 5000 and the
    // last frame at 1500 gives 10 s.
    if (streamStart >= 0 && !log.dequeued.empty())
        end.secondsAfterLastFrame = (endedMs - streamStart - log.dequeued.back().dequeuedMs) / 1000;
    return end;
}
