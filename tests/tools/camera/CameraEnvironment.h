#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The test side of the test camera (TestCamera.cpp): the environment that puts it in front of
// a child process as camera 0, and its frame log.
namespace testCamera {

struct CameraSettings {
    int width = 640;
    int height = 480;
    std::vector<std::pair<int, int>> moreSizes; // offered besides width x height, which it opens with
    std::string format = "YUYV"; // or "MJPG"
    double framesPerSecond = 30;
    std::optional<int> maxBuffers;
    std::string openError;         // e.g. "EBUSY"; empty: open succeeds
    std::optional<long> unplugAfter; // frames dequeued
    std::optional<long> stallAfter;  // frames delivered
    std::optional<long> brokenFrom;  // first broken MJPEG frame (oversized header)
};

// Environment entries for a child: the camera preloaded (behind whatever is preloaded already,
// such as a sanitizer runtime, which is told not to insist on coming first), the camera's settings
// and its log file. OpenCV's backends keep their own order, as on a desktop.
std::vector<std::string> environment(const CameraSettings& settings, const std::filesystem::path& logFile);

struct LoggedFrame {
    long sequence;
    double capturedMs; // when its last byte arrived, from the start of the stream
    double dequeuedMs;
};

struct CameraLog {
    std::vector<LoggedFrame> dequeued; // in the order the program took them
    std::vector<long> dropped;         // frames that found no queued buffer
    std::vector<double> droppedAtMs;
    std::vector<std::string> events;   // every other line
};

CameraLog readLog(const std::filesystem::path& logFile);
// The number in "name=value" among a log line's words; -1 when there is none.
double field(const std::string& line, const std::string& name);

// The frames the program went on with: of the frames one read dequeued (each within 2 ms of the
// next, where two reads are at least the loop's 10 ms key poll apart), the last.
std::vector<LoggedFrame> framesTaken(const CameraLog& log);

} // namespace testCamera
