/*
 * Runs a command as the program under its own X server with the test camera attached, and turns
 * what the run counted and logged into figures. The rate measurement waits for the stream and the
 * first launch, lets both settle, counts over one window, ends the run and only then reads the
 * camera log for that window. The end measurement instead polls until the process stops or time
 * runs out. Two time bases meet here: nowMs() and the counted window are on the monotonic clock,
 * while the log's frame times run from the stream's start, so streamStartMs links them.
 */
#include "CameraRun.h"

#include "ProgramUnderX.h"
#include "Rows.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// The sample below which the fraction q of the samples lie (nearest rank).
double quantile(std::vector<double> samples, double q)
{
    // Returning early also keeps size() - 1 from wrapping around on an empty vector.
    if (samples.empty())
        return 0.0;
    // With 10 samples, q = 0.95 gives 0.95 * 9 = 8.55, rounded to index 9, the largest.
    // nth_element reorders the samples, which is why they are taken by value.
    const auto at = samples.begin() + static_cast<long>(std::lround(q * (samples.size() - 1)));
    std::nth_element(samples.begin(), at, samples.end());
    return *at;
}

long framesBegun(double fromMs, double toMs, double framesPerSecond)
{
    const double periodMs = 1000.0 / framesPerSecond;
    // Counts the multiples of the period in [fromMs, toMs). At 25 fps the period is 40 ms, so 50
    // to 130 gives ceil(3.25) - ceil(1.25) = 4 - 2 = 2: the frames at 80 and 120.
    return static_cast<long>(std::ceil(toMs / periodMs) - std::ceil(fromMs / periodMs));
}

int buffersGranted(const testCamera::CameraLog& log)
{
    // The last non-zero grant wins; requests granted 0 are skipped, since in V4L2 a request for 0
    // buffers frees them. Stays 0 if there was no grant.
    int granted = 0;
    for (const std::string& line : log.events)
        if (line.rfind("reqbufs ", 0) == 0 && line.find("granted=0") == std::string::npos)
            granted = std::atoi(line.c_str() + line.find("granted=") + 8);
    return granted;
}

// The age of the frames shown over [fromMs, toMs) of the stream, from the frame's last byte to the
// moment it was shown, and the size of the last frame shown.
void addShownFigures(CameraFigures& figures, const fs::path& shownLog, const testCamera::CameraLog& log,
                     double streamStart, double fromMs, double toMs)
{
    // The sequence number joins the two logs: the camera's has the capture time, the copy's has
    // the showing time.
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
        // Read from every line, inside the window or not, and up to the line's end, so size must
        // be its last field.
        const std::size_t size = line.find(" size=");
        if (size != std::string::npos)
            figures.shownSize = line.substr(size + 6);
    }
    figures.shownFrames = static_cast<long>(ages.size());
    figures.shownAgeMedianMs = quantile(ages, 0.5);
    figures.shownAge95Ms = quantile(ages, 0.95);
}

} // namespace

double streamStartMs(const testCamera::CameraLog& log)
{
    for (const std::string& line : log.events)
        if (line.rfind("stream start=", 0) == 0)
            return std::stod(line.substr(13)) / 1000;
    return -1;
}

double droppedPercent(const testCamera::CameraLog& log, double fromMs, double toMs, double framesPerSecond)
{
    const long begun = framesBegun(fromMs, toMs, framesPerSecond);
    const long dropped = std::count_if(log.droppedAtMs.begin(), log.droppedAtMs.end(),
                                       [&](double at) { return at >= fromMs && at < toMs; });
    // A percentage from 0 to 100 scale, and 0 when no frame began in the window.
    return begun > 0 ? 100.0 * dropped / begun : 0;
}

CameraFigures measureCameraRate(std::vector<std::string> command, const CameraCondition& condition,
                                bool logsShownFrames)
{
    if (logsShownFrames)
        command.push_back("shown.log");
    ProgramUnderX run({command, condition.cores, {}, {}, condition.camera});
    double streamStart = -1;
    // Each poll rereads the log, and the last value of streamStart is kept for all the conversions
    // below.
    run.waitFor([&] {
        streamStart = streamStartMs(testCamera::readLog(run.cameraLog()));
        return run.launches() > 0 && streamStart >= 0;
    }, "reach its frame loop");
    // Waits for the later of two moments: one settling time from now, and settleSeconds from the
    // stream's start, both passed through settleFor.
    sleepFor((std::max(nowMs() + settleFor(1) * 1000, streamStart + settleFor(settleSeconds) * 1000) - nowMs()) / 1000);
    const Counted counted = count(run, [&] { return passesOf(run); }, countSeconds(condition.seconds));
    run.end();

    CameraFigures figures;
    // With no pass counted, the per-pass figures become the whole CPU time instead of a division
    // by zero.
    const double passes = static_cast<double>(std::max(counted.passes, 1L));
    figures.passesPerSecond = counted.perSecond();
    figures.coresUsed = counted.coresUsed();
    figures.mainThreadCores = counted.mainThreadCpuMs / (counted.toMs - counted.fromMs);
    figures.programCpuMsPerPass = counted.programCpuMs / passes;
    figures.serverCpuMsPerPass = counted.serverCpuMs / passes;
    figures.serverCores = counted.serverCpuMs / (counted.toMs - counted.fromMs);
    const testCamera::CameraLog log = testCamera::readLog(run.cameraLog());
    // Moves the window onto the log's time base, where the stream starts at 0.
    const double fromMs = counted.fromMs - streamStart, toMs = counted.toMs - streamStart;
    const double framesPerSecond = condition.camera.framesPerSecond;
    figures.framesBegun = framesBegun(fromMs, toMs, framesPerSecond);
    figures.droppedPercent = droppedPercent(log, fromMs, toMs, framesPerSecond);
    std::vector<double> ages;
    for (const testCamera::LoggedFrame& frame : testCamera::framesTaken(log))
        if (frame.dequeuedMs >= fromMs && frame.dequeuedMs < toMs)
            ages.push_back(frame.dequeuedMs - frame.capturedMs);
    figures.ageMedianMs = quantile(ages, 0.5);
    figures.age95Ms = quantile(ages, 0.95);
    figures.buffersGranted = buffersGranted(log);
    if (logsShownFrames)
        addShownFigures(figures, run.folder() / "shown.log", log, streamStart, fromMs, toMs);
    return figures;
}

CameraEnd measureCameraEnd(const std::vector<std::string>& command, const testCamera::CameraSettings& camera,
                           double giveUpSeconds)
{
    ProgramUnderX run({command, "", {}, {}, camera});
    const double started = nowMs();
    while (run.running() && nowMs() - started < giveUpSeconds * 1000)
        sleepFor(0.01);
    // Taken before run.end(), as is the running check, so that ending the run affects neither the
    // times nor the verdict.
    const double endedMs = nowMs();
    CameraEnd end;
    end.ended = !run.running();
    end.secondsFromStart = (endedMs - started) / 1000;
    end.process = run.end();
    const testCamera::CameraLog log = testCamera::readLog(run.cameraLog());
    end.framesDequeued = static_cast<long>(log.dequeued.size());
    const double streamStart = streamStartMs(log);
    // Stays -1 if no frame was dequeued. With the end at 10000 ms, the stream's start at 2000 and
    // the last dequeue at 5000 into the stream, the result is 3 s.
    if (streamStart >= 0 && !log.dequeued.empty())
        end.secondsAfterLastFrame = (endedMs - streamStart - log.dequeued.back().dequeuedMs) / 1000;
    return end;
}
