#pragma once

#include <string>

// Start-up: the time from starting a process to its first result (device choice, the three
// program builds and the first chain run on a 640 x 480 frame), measured from outside by
// starting this benchmark's own executable as a child in probe mode.

// The child side: builds the device and the filters, runs the chain once, reports "ready" with
// its own split on standard output, and returns the exit status.
int runStartupProbe();

struct StartupFigures {
    double milliseconds = 0; // process start to the "ready" line
    std::string childReport; // the child's own split
};

// Starts executable in probe mode with POCL_CACHE_DIR=cacheDirectory; ends the benchmark with
// a message if the child fails.
StartupFigures measureStartup(const std::string& executable, const std::string& cacheDirectory);
