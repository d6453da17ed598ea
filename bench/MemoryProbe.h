#pragma once

#include <string>

// Resident memory of the chain alone over a long run at 1920 x 1080, in a child process that
// holds nothing but the device and the program's three filters (this benchmark's own process
// holds every variant's images).
struct MemoryFigures {
    int firstFrames = 0;
    int totalFrames = 0;
    long afterFirstKiB = 0;
    long afterTotalKiB = 0;
};

// The child side: runs the chain totalFrames times and reports VmRSS after firstFrames and at
// the end on standard output.
int runMemoryProbe(int firstFrames, int totalFrames);

// Starts executable in memory-probe mode; ends the benchmark with a message if the child fails.
MemoryFigures measureMemory(const std::string& executable, int firstFrames, int totalFrames);
