/*
 * Turns camera settings into environment entries for a child process and reads back the log that
 * the camera leaves. After the run, readLog sorts the lines into dequeued frames, dropped frames
 * and other events, and framesTaken reduces the dequeued ones to those the program used.
 */
#include "CameraEnvironment.h"

#include "Preload.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testCamera {

namespace {

// An unset value still yields an entry, "NAME=", which replaces any value the child would
// otherwise inherit.
std::string optionalEntry(const char* name, const std::optional<long>& value)
{
    return std::string(name) + "=" + (value ? std::to_string(*value) : "");
}

} // namespace

std::vector<std::string> environment(const CameraSettings& settings, const std::filesystem::path& logFile)
{
    // Streamed rather than passed to std::to_string, which would write 30 as "30.000000".
    std::ostringstream rate;
    rate << settings.framesPerSecond;
    // The opening size comes first, for example "640x480,1280x720".
    std::string sizes = std::to_string(settings.width) + "x" + std::to_string(settings.height);
    for (const auto& [width, height] : settings.moreSizes)
        sizes += "," + std::to_string(width) + "x" + std::to_string(height);
    return {preloadEntryWith(TEST_CAMERA_LIBRARY),
            // The sanitizer runtime ends a process in which another library comes before it.
            "ASAN_OPTIONS=verify_asan_link_order=0",
            "TEST_CAMERA_PROCESS=",
            "TEST_CAMERA_SIZE=" + sizes,
            "TEST_CAMERA_FORMATS=" + settings.format,
            "TEST_CAMERA_FPS=" + rate.str(),
            optionalEntry("TEST_CAMERA_MAX_BUFFERS",
                          settings.maxBuffers ? std::optional<long>(*settings.maxBuffers) : std::nullopt),
            "TEST_CAMERA_OPEN_ERROR=" + settings.openError,
            optionalEntry("TEST_CAMERA_UNPLUG_AFTER", settings.unplugAfter),
            optionalEntry("TEST_CAMERA_STALL_AFTER", settings.stallAfter),
            optionalEntry("TEST_CAMERA_BROKEN_FROM", settings.brokenFrom),
            "TEST_CAMERA_BROKEN_KIND=",
            "TEST_CAMERA_LOG=" + logFile.string()};
}

double field(const std::string& line, const std::string& name)
{
    // The space and the equals sign make the name match as a whole word, and account for the 2
    // added below: in "frame seq=12", "seq" is found at 5 and its number starts at 5 + 3 + 2 = 10.
    const std::size_t at = line.find(" " + name + "=");
    return at == std::string::npos ? -1 : std::strtod(line.c_str() + at + name.size() + 2, nullptr);
}

CameraLog readLog(const std::filesystem::path& logFile)
{
    CameraLog log;
    // A log that cannot be opened gives no lines and so an empty result.
    std::ifstream in(logFile);
    for (std::string line; std::getline(in, line);) {
        // The times are divided by 1000 to give milliseconds; the sequence number is taken as it
        // is.
        if (line.rfind("frame ", 0) == 0)
            log.dequeued.push_back({static_cast<long>(field(line, "seq")), field(line, "captured") / 1000,
                                    field(line, "dequeued") / 1000});
        else if (line.rfind("dropped ", 0) == 0) {
            // Both lists grow together, so one index refers to the same dropped frame in each.
            log.dropped.push_back(static_cast<long>(field(line, "seq")));
            log.droppedAtMs.push_back(field(line, "at") / 1000);
        } else
            log.events.push_back(line);
    }
    return log;
}

std::vector<LoggedFrame> framesTaken(const CameraLog& log)
{
    constexpr double sameReadMs = 2;
    std::vector<LoggedFrame> taken;
    // A frame is kept when the next one came at least 2 ms later or there is none: of frames
    // dequeued at 10.0, 10.5 and 21.0 ms, the last two stay. Gaps are measured between neighbours,
    // so a run of close frames may last longer than 2 ms and still count as one read.
    for (std::size_t i = 0; i < log.dequeued.size(); ++i)
        if (i + 1 == log.dequeued.size() || log.dequeued[i + 1].dequeuedMs - log.dequeued[i].dequeuedMs >= sameReadMs)
            taken.push_back(log.dequeued[i]);
    return taken;
}

} // namespace testCamera
