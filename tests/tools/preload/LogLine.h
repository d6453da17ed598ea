#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// For the libraries put in front of a program: one formatted log line, written in one write so
// that lines of two threads or processes cannot interleave; a longer line is cut short.
inline void writeLogLine(int descriptor, const char* format, va_list arguments)
{
    char line[512];
    const int length = std::vsnprintf(line, sizeof line - 1, format, arguments);
    if (length < 0)
        return;
    const std::size_t used = std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 2);
    line[used] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(descriptor, line, used + 1);
}
