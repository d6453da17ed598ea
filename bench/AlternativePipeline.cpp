/*
 * Runs a GStreamer pipeline on the test camera under an X server of its own, measures its frame
 * rate, drops and CPU time, and prints them beside the program's own figures. measurePipeline
 * polls the child's growing standard output into SinkReports and the camera's log until the four
 * windows show frames, lets the run settle, then takes differences between two readings of the
 * clock, of /proc and of the sinks' running totals. Reports carry the time they were read, so the
 * output has to be polled often while counting. printPipelineSection alternates such runs with
 * measureCameraRate and averages both over the rounds.
 */
#include "AlternativePipeline.h"

#include "CameraEnvironment.h"
#include "ChildProcess.h"
#include "FrameSizes.h"
#include "ProcessStatus.h"
#include "VirtualDisplay.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The four windows' sinks, each an fpsdisplaysink that gst-launch-1.0 -v reports on every
// 500 ms: "/GstPipeline:pipeline0/GstFPSDisplaySink:grey: last-message = rendered: 231, dropped: 0, ...".
const char* const sinkNames[] = {"camera", "grey", "sobel", "edges"};

// Standard output is flushed first so that rows already printed come out before the message.
// exit() does not unwind the stack, so a caller that owns a child process or a scratch folder
// clears them away before calling this.
[[noreturn]] void fail(const std::string& what)
{
    std::fflush(stdout);
    std::cerr << "pipeline: " << what << std::endl;
    std::exit(EXIT_FAILURE);
}

// The name given here is the one the sink's reports carry, and SinkReports finds them by it.
// text-overlay=false keeps the sink from drawing its figures into the picture.
std::string sinkOf(const std::string& name)
{
    return "fpsdisplaysink name=" + name + " text-overlay=false video-sink=ximagesink";
}

// A sink's report, as the benchmark saw it come.
struct SinkReport {
    // On nowMs()'s clock: when the line was read, a little after the sink wrote it. The two counts
    // below are running totals since the pipeline began, so a rate needs the difference of two
    // reports.
    double seenMs;
    long rendered;
    long dropped;
};

// The sinks' reports in gst-launch-1.0's output, read as it grows.
class SinkReports {
public:
    // Reads what the output has gained since the last call; each new report is stamped now.
    void readNew(const std::string& output)
    {
        // One stamp serves the whole call: lines that came since the last one share it.
        const double now = nowMs();
        std::size_t lineEnd = 0;
        // Takes whole lines and leaves an unfinished one for the next call, so each call needs the
        // same output from its beginning, grown. With "ab\ncd" it takes "ab" and readUpTo becomes
        // 3; once the output is "ab\ncd\n" it takes "cd".
        while ((lineEnd = output.find('\n', readUpTo)) != std::string::npos) {
            add(output.substr(readUpTo, lineEnd - readUpTo), now);
            readUpTo = lineEnd + 1;
        }
    }

    // A sink can report before its first frame, hence the test for rendered > 0. back() has an
    // element to return because add() makes a sink's entry together with its first report.
    bool allShowing() const
    {
        return std::all_of(std::begin(sinkNames), std::end(sinkNames), [this](const char* name) {
            const auto reports = bySink.find(name);
            return reports != bySink.end() && reports->second.back().rendered > 0;
        });
    }

    // Of each sink, the first report at or after fromMs and the last at or before toMs.
    std::vector<std::pair<SinkReport, SinkReport>> spans(double fromMs, double toMs) const
    {
        // A sink without two usable reports is left out, so the caller compares the size of the
        // result with the number of sinks.
        std::vector<std::pair<SinkReport, SinkReport>> result;
        for (const char* name : sinkNames) {
            const auto reports = bySink.find(name);
            if (reports == bySink.end())
                continue;
            const std::vector<SinkReport>& all = reports->second;
            // Reports are appended in the order of their stamps, so the first match from the front
            // is the earliest and the first from the back the latest. Reports at 900, 1400, 1900
            // and 2400 with a span of 1000 to 2000 give 1400 and 1900.
            const auto first = std::find_if(all.begin(), all.end(), [&](const SinkReport& r) { return r.seenMs >= fromMs; });
            const auto last = std::find_if(all.rbegin(), all.rend(), [&](const SinkReport& r) { return r.seenMs <= toMs; });
            // The two must differ in time, since the caller divides by the time between them.
            if (first != all.end() && last != all.rend() && last->seenMs > first->seenMs)
                result.push_back({*first, *last});
        }
        return result;
    }

private:
    void add(const std::string& line, double now)
    {
        const std::size_t sink = line.find("GstFPSDisplaySink:");
        const std::size_t message = line.find(": last-message = rendered: ");
        const std::size_t dropped = line.find(", dropped: ");
        if (sink == std::string::npos || message == std::string::npos || dropped == std::string::npos)
            return;
        // 18 is the length of "GstFPSDisplaySink:", so the name runs from there to the colon
        // before last-message.
        const std::string name = line.substr(sink + 18, message - sink - 18);
        // 27 and 11 are the lengths of the two texts searched for above. atol stops at the first
        // character that is no digit, so "rendered: 231, dropped: 0" gives 231 and 0.
        bySink[name].push_back({now, std::atol(line.c_str() + message + 27), std::atol(line.c_str() + dropped + 11)});
    }

    std::size_t readUpTo = 0;
    std::map<std::string, std::vector<SinkReport>> bySink;
};

// The camera preloaded with its settings and log, the display, and GStreamer's registry in the
// cache folder beside the benchmark, which the program's runs use too.
std::vector<std::string> pipelineEnvironment(const testCamera::CameraSettings& camera, const fs::path& cameraLog,
                                             const VirtualDisplay& screen, const fs::path& folder)
{
    std::vector<std::string> entries = testCamera::environment(camera, cameraLog);
    // Resolved from the running executable, so the cache does not depend on the working directory.
    const fs::path cache = fs::read_symlink("/proc/self/exe").parent_path() / "cache";
    entries.push_back(screen.environmentEntry());
    // measurePipeline creates this folder before the pipeline starts.
    entries.push_back("XDG_RUNTIME_DIR=" + (folder / "runtime").string());
    entries.push_back("XDG_CACHE_HOME=" + cache.string());
    return entries;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

} // namespace

std::vector<std::string> pipelineElements(int width, int height)
{
    // The caps fix size, format and rate right behind the source, so that negotiation cannot
    // settle on others. YUY2 is GStreamer's name for YUYV.
    const std::string caps = "video/x-raw,format=YUY2,width=" + std::to_string(width) +
                             ",height=" + std::to_string(height) + ",framerate=30/1";
    // The last videoconvert of a branch turns its picture into a format the X window takes.
    // mask=false shows the edge image itself instead of using it as a mask on the input.
    const std::vector<std::string> branches{
        "videoconvert ! " + sinkOf(sinkNames[0]),
        "videoconvert ! video/x-raw,format=GRAY8 ! videoconvert ! " + sinkOf(sinkNames[1]),
        "videoconvert ! cvsobel mask=false ! videoconvert ! " + sinkOf(sinkNames[2]),
        "videoconvert ! edgedetect mask=false ! videoconvert ! " + sinkOf(sinkNames[3])};
    std::string text = "v4l2src device=/dev/video0 ! " + caps + " ! tee name=split";
    // A queue gives its branch a thread of its own; without one, a sink waiting for its first
    // frame would hold up the tee and with it the other branches.
    for (const std::string& branch : branches)
        text += " split. ! queue ! " + branch;
    // gst-launch-1.0 takes the description as words.
    std::istringstream in(text);
    // Splitting at white space works because no property value or caps string above contains a
    // space.
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

PipelineFigures measurePipeline(int width, int height, const std::string& cores, double seconds)
{
    const ScratchDirectory folder;
    fs::create_directory(folder.path() / "runtime");
    // The mode create_directory gives depends on the umask, while XDG_RUNTIME_DIR is meant to be
    // open to its owner alone.
    chmod((folder.path() / "runtime").c_str(), 0700);
    const fs::path cameraLog = folder.path() / "camera.log";
    testCamera::CameraSettings camera;
    camera.width = width;
    camera.height = height;
    // Declared before the pipeline, so the display is there when it starts and is destroyed after
    // it.
    const VirtualDisplay screen(screenSize, cores);
    std::vector<std::string> command{"gst-launch-1.0", "-v"};
    for (const std::string& word : pipelineElements(width, height))
        command.push_back(word);
    ChildProcess pipeline(onProcessors(cores, command), folder.path(),
                          pipelineEnvironment(camera, cameraLog, screen, folder.path()));
    // exit() skips the destructors: the pipeline and the folder are cleared away first.
    const auto giveUp = [&](const std::string& why) {
        pipeline.terminate();
        const ProcessResult ended = pipeline.wait(std::chrono::seconds(5));
        fs::remove_all(folder.path());
        fail(why + " (" + sizeName(width, height) + "): " + ended.standardError);
    };

    SinkReports reports;
    // Negative until the camera's log tells of the stream's start, as streamStartMs returns it.
    double streamStart = -1;
    const double deadline = nowMs() + 60000;
    while (streamStart < 0 || !reports.allShowing()) {
        if (!pipeline.running() || nowMs() > deadline)
            giveUp("its four windows showed no frame");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reports.readNew(pipeline.standardOutputSoFar());
        streamStart = streamStartMs(testCamera::readLog(cameraLog));
    }
    // The sinks' reports are stamped as they come, so they are looked for often from here on.
    const auto readReportsUntil = [&](double untilMs) {
        while (nowMs() < untilMs) {
            reports.readNew(pipeline.standardOutputSoFar());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One more read takes in what came during the last sleep. The caller reads toMs after
        // this, so these reports still fall within the span.
        reports.readNew(pipeline.standardOutputSoFar());
    };
    // Waits for the later of two moments: a second from now, or settleSeconds after the stream
    // began.
    readReportsUntil(std::max(nowMs() + 1000, streamStart + settleSeconds * 1000));

    const pid_t pipelineId = pipeline.processId();
    const double fromMs = nowMs();
    // Totals since each process started. The clock is read just before the CPU times here and
    // again at the end, so both spans have nearly the same length.
    const double cpuBefore = cpuMillisecondsOf(pipelineId), serverBefore = cpuMillisecondsOf(screen.serverProcessId());
    readReportsUntil(fromMs + seconds * 1000);
    const double toMs = nowMs();
    const double cpuAfter = cpuMillisecondsOf(pipelineId), serverAfter = cpuMillisecondsOf(screen.serverProcessId());
    if (!pipeline.running())
        giveUp("it ended while it was counted");
    pipeline.terminate();

    PipelineFigures figures;
    const double countedMs = toMs - fromMs;
    // CPU milliseconds per second of real time: 1200 ms used over 8000 ms give 150, or 0.15 of a
    // core.
    figures.cpuMsPerSecond = (cpuAfter - cpuBefore) / countedMs * 1000;
    figures.serverCpuMsPerSecond = (serverAfter - serverBefore) / countedMs * 1000;
    const auto spans = reports.spans(fromMs, toMs);
    if (spans.size() != std::size(sinkNames))
        giveUp("a window reported nothing while it was counted");
    // -1 marks that no window has been looked at yet; the default 0 would pass for the slowest.
    figures.shownPerSecond = -1;
    for (const auto& [first, last] : spans) {
        // Divided by the time between the sink's own two reports, not by countedMs, because
        // reports do not fall on the ends of the span. From 231 to 441 frames over 7000 ms is 30
        // per second.
        const double perSecond = (last.rendered - first.rendered) / ((last.seenMs - first.seenMs) / 1000);
        if (figures.shownPerSecond < 0 || perSecond < figures.shownPerSecond) {
            figures.shownPerSecond = perSecond;
            figures.shown = last.rendered - first.rendered;
        }
        figures.lateDropped += last.dropped - first.dropped;
    }
    const testCamera::CameraLog log = testCamera::readLog(cameraLog);
    // The camera's log counts its times from the stream's start, so the span is moved to that
    // clock.
    const double fromStream = fromMs - streamStart, toStream = toMs - streamStart;
    const long taken = std::count_if(log.dequeued.begin(), log.dequeued.end(), [&](const testCamera::LoggedFrame& f) {
        return f.dequeuedMs >= fromStream && f.dequeuedMs < toStream;
    });
    figures.cameraPerSecond = taken / (countedMs / 1000);
    CameraFigures cameraFigures;
    addCameraFigures(cameraFigures, log, fromStream, toStream, camera.framesPerSecond);
    figures.droppedPercent = cameraFigures.droppedPercent;
    return figures;
}

void printPipelineSection(const CameraTools& program, bool quick)
{
    const double seconds = quick ? 3 : 8;
    const int rounds = quick ? 1 : 3;
    std::printf("== the program beside a GStreamer pipeline for the same four views: the test camera, YUYV at "
                "30 fps, all cores,\n   the two in turn, order rotated every round, %d rounds of %.0f s; cores "
                "used: CPU seconds per second of\n   the process (all its threads) and of its X server, from /proc; "
                "frames/s: the program's passes, the\n   pipeline's frames in its slowest window; late: frames its "
                "windows dropped as late ==\n", rounds, seconds);
    std::printf("   pipeline: gst-launch-1.0 -v %s\n", joined(pipelineElements(640, 480)).c_str());
    std::printf("%-10s %-10s %9s %15s %8s %11s %11s\n", "size", "what", "frames/s", "camera dropped", "late",
                "cores used", "X cores");
    const std::vector<std::pair<int, int>> sizes{{640, 480}, {1280, 720}, {1920, 1080}};
    for (const auto& [width, height] : sizes) {
        CameraFigures programSum;
        double programCores = 0, programServer = 0;
        PipelineFigures pipelineSum;
        for (int round = 0; round < rounds; ++round)
            for (int turn = 0; turn < 2; ++turn) {
                // Even sums run the program: rounds 0 and 2 begin with it, round 1 with the
                // pipeline. A slow drift of the machine then does not fall on the same side each
                // round.
                if ((turn + round) % 2 == 0) {
                    CameraCondition condition;
                    condition.width = width;
                    condition.height = height;
                    condition.seconds = seconds;
                    const CameraFigures f = measureCameraRate(program, condition);
                    // Each round adds its share, so the sums end as means over the rounds.
                    programSum.passesPerSecond += f.passesPerSecond / rounds;
                    programSum.droppedPercent += f.droppedPercent / rounds;
                    // CPU per pass times passes per second gives CPU per second: 12 ms at 30
                    // passes is 360 ms, or 0.36 cores.
                    programCores += f.programCpuMsPerPass * f.passesPerSecond / 1000 / rounds;
                    programServer += f.serverCpuMsPerPass * f.passesPerSecond / 1000 / rounds;
                } else {
                    const PipelineFigures f = measurePipeline(width, height, "", seconds);
                    pipelineSum.shownPerSecond += f.shownPerSecond / rounds;
                    pipelineSum.droppedPercent += f.droppedPercent / rounds;
                    // Left undivided: the late column is a total over the rounds, unlike the means
                    // around it.
                    pipelineSum.lateDropped += f.lateDropped;
                    pipelineSum.cpuMsPerSecond += f.cpuMsPerSecond / rounds;
                    pipelineSum.serverCpuMsPerSecond += f.serverCpuMsPerSecond / rounds;
                }
            }
        const std::string size = sizeName(width, height);
        const double pipelineCores = pipelineSum.cpuMsPerSecond / 1000;
        std::printf("%-10s %-10s %9.1f %14.1f%% %8s %11.3f %11.3f\n", size.c_str(), "edgeInk",
                    programSum.passesPerSecond, programSum.droppedPercent, "-", programCores, programServer);
        std::printf("%-10s %-10s %9.1f %14.1f%% %8ld %11.3f %11.3f\n", size.c_str(), "GStreamer",
                    pipelineSum.shownPerSecond, pipelineSum.droppedPercent, pipelineSum.lateDropped, pipelineCores,
                    pipelineSum.serverCpuMsPerSecond / 1000);
        // 0.18 cores against 0.45 give 0.40, which meets the goal; exactly 0.50 meets it too.
        const double ratio = programCores / pipelineCores;
        std::printf("%-10s program / pipeline, cores used: %.2f (goal: at most 0.50, %s)\n", size.c_str(), ratio,
                    ratio <= 0.5 ? "met" : "not met");
        std::fflush(stdout);
    }
    std::printf("\n");
}
