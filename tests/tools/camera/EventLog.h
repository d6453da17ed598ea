#pragma once

#include <string>

namespace testCameraDevice {

// The camera's log file (TEST_CAMERA_LOG): one line per event, each written whole. No file, no
// lines.
class EventLog {
public:
    explicit EventLog(const std::string& path);
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;
    ~EventLog();

    void line(const char* format, ...) const __attribute__((format(printf, 2, 3)));

private:
    int descriptor;
};

} // namespace testCameraDevice
