// What a user would run instead of the program for the same four views: a GStreamer pipeline of
// Debian's packages (gst-launch-1.0), reading the same test camera as camera 0 through v4l2src and
// showing the camera's picture, its grey image, a Sobel image (cvsobel) and an edge image
// (edgedetect, from GStreamer's OpenCV elements) in four X windows (ximagesink), under an Xvfb
// server of its own as the program's runs have. The program's rows beside it are the camera's
// (camera/YUYV/all/...).
#include "CameraRun.h"
#include "FrameSizes.h"
#include "ProgramUnderX.h"
#include "Rows.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The four windows' sinks, each an fpsdisplaysink that gst-launch-1.0 -v reports on every
// 500 ms: "/GstPipeline:pipeline0/GstFPSDisplaySink:grey: last-message = rendered: 231, dropped: 0, ...".
const std::vector<std::string> sinkNames{"camera", "grey", "sobel", "edges"};

std::string sinkOf(const std::string& name)
{
    return "fpsdisplaysink name=" + name + " text-overlay=false video-sink=ximagesink";
}

// gst-launch-1.0's command for a camera of width x height, YUYV at 30 fps.
std::vector<std::string> pipelineCommand(int width, int height)
{
    const std::string caps = "video/x-raw,format=YUY2,width=" + std::to_string(width) +
                             ",height=" + std::to_string(height) + ",framerate=30/1";
    const std::vector<std::string> branches{
        "videoconvert ! " + sinkOf(sinkNames[0]),
        "videoconvert ! video/x-raw,format=GRAY8 ! videoconvert ! " + sinkOf(sinkNames[1]),
        "videoconvert ! cvsobel mask=false ! videoconvert ! " + sinkOf(sinkNames[2]),
        "videoconvert ! edgedetect mask=false ! videoconvert ! " + sinkOf(sinkNames[3])};
    std::string text = "gst-launch-1.0 -v v4l2src device=/dev/video0 ! " + caps + " ! tee name=split";
    for (const std::string& branch : branches)
        text += " split. ! queue ! " + branch;
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// A sink's report, as the benchmark saw it come.
struct SinkReport {
    double seenMs;
    long rendered;
    long dropped;
};

// The sinks' reports in gst-launch-1.0's output, read as it grows; each is stamped when read, so
// they are read often.
class SinkReports {
public:
    void readNew(const std::string& output)
    {
        const double now = nowMs();
        std::size_t lineEnd = 0;
        while ((lineEnd = output.find('\n', readUpTo)) != std::string::npos) {
            add(output.substr(readUpTo, lineEnd - readUpTo), now);
            readUpTo = lineEnd + 1;
        }
    }

    void readUntil(ProgramUnderX& run, double untilMs)
    {
        do {
            readNew(run.outputSoFar());
            sleepFor(0.005);
        } while (nowMs() < untilMs);
        readNew(run.outputSoFar());
    }

    bool allShowing() const
    {
        return std::all_of(sinkNames.begin(), sinkNames.end(), [this](const std::string& name) {
            const auto reports = bySink.find(name);
            return reports != bySink.end() && reports->second.back().rendered > 0;
        });
    }

    // Of each sink, the first report at or after fromMs and the last at or before toMs.
    std::vector<std::pair<SinkReport, SinkReport>> spans(double fromMs, double toMs) const
    {
        std::vector<std::pair<SinkReport, SinkReport>> result;
        for (const std::string& name : sinkNames) {
            const auto reports = bySink.find(name);
            if (reports == bySink.end())
                continue;
            const std::vector<SinkReport>& all = reports->second;
            const auto first = std::find_if(all.begin(), all.end(), [&](const SinkReport& r) { return r.seenMs >= fromMs; });
            const auto last = std::find_if(all.rbegin(), all.rend(), [&](const SinkReport& r) { return r.seenMs <= toMs; });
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
        const std::string name = line.substr(sink + 18, message - sink - 18);
        bySink[name].push_back({now, std::atol(line.c_str() + message + 27), std::atol(line.c_str() + dropped + 11)});
    }

    std::size_t readUpTo = 0;
    std::map<std::string, std::vector<SinkReport>> bySink;
};

void measurePipeline(benchmark::State& state, FrameSize size)
{
    Launch launch{pipelineCommand(size.width, size.height), "", {}, {}, testCamera::CameraSettings{}};
    launch.camera->width = size.width;
    launch.camera->height = size.height;
    launch.faultLayer = false;
    ProgramUnderX run(launch);
    SinkReports reports;
    double streamStart = -1;
    run.waitFor([&] {
        reports.readNew(run.outputSoFar());
        streamStart = streamStartMs(testCamera::readLog(run.cameraLog()));
        return streamStart >= 0 && reports.allShowing();
    }, "show a frame in its four windows");
    reports.readUntil(run, std::max(nowMs() + settleFor(1) * 1000, streamStart + settleFor(settleSeconds) * 1000));

    // The sinks report every 500 ms: a count spans a few of their reports.
    const Counted counted = count(run, [] { return 0L; }, std::max(countSeconds(8), 1.6),
                                  [&](double untilMs) { reports.readUntil(run, untilMs); });
    run.end();

    const auto spans = reports.spans(counted.fromMs, counted.toMs);
    if (spans.size() != sinkNames.size())
        throw std::runtime_error("a window of the pipeline reported nothing while it was counted at " +
                                 sizeName(size.width, size.height));
    // Its rate is its slowest window's.
    double shownPerSecond = -1;
    long late = 0;
    for (const auto& [first, last] : spans) {
        const double perSecond = (last.rendered - first.rendered) / ((last.seenMs - first.seenMs) / 1000);
        if (shownPerSecond < 0 || perSecond < shownPerSecond)
            shownPerSecond = perSecond;
        late += last.dropped - first.dropped;
    }
    const testCamera::CameraLog log = testCamera::readLog(run.cameraLog());
    const double fromStream = counted.fromMs - streamStart, toStream = counted.toMs - streamStart;
    const long taken = std::count_if(log.dequeued.begin(), log.dequeued.end(), [&](const testCamera::LoggedFrame& f) {
        return f.dequeuedMs >= fromStream && f.dequeuedMs < toStream;
    });
    state.SetIterationTime(counted.seconds());
    setCounters(state, {{"frames_per_s", shownPerSecond}, {"camera_frames_per_s", taken / counted.seconds()},
                        {"camera_dropped_pct", droppedPercent(log, fromStream, toStream, 30)},
                        {"late", static_cast<double>(late)}, {"cores_used", counted.coresUsed()},
                        {"x_cores", counted.serverCpuMs / (counted.toMs - counted.fromMs)}});
}

} // namespace

void registerPipelineRows()
{
    for (const FrameSize size : {FrameSize{640, 480}, FrameSize{1280, 720}, FrameSize{1920, 1080}})
        registerProgramRow("pipeline/gstreamer/" + sizeName(size.width, size.height),
                           [=](benchmark::State& state) { measurePipeline(state, size); }, 3);
    benchmark::AddCustomContext("pipeline", [] {
        std::string text;
        for (const std::string& word : pipelineCommand(640, 480))
            text += (text.empty() ? "" : " ") + word;
        return text;
    }());
}
