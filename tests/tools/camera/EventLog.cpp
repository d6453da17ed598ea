/*
 * Appends formatted event lines to a file opened once at construction. An empty path or a failed
 * open leaves the descriptor at -1, and line then returns without writing.
 */
#include "EventLog.h"

#include "LogLine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>

namespace testCameraDevice {

EventLog::EventLog(const std::string& path)
    : descriptor(path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644))
{
}

EventLog::~EventLog()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

void EventLog::line(const char* format, ...) const
{
    if (descriptor < 0)
        return;
    va_list arguments;
    va_start(arguments, format);
    writeLogLine(descriptor, format, arguments);
    va_end(arguments);
}

} // namespace testCameraDevice
