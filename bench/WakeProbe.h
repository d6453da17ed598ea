#pragma once

#include <string>

// What the OpenCL commands of a live camera cost in CPU time on PoCL's CPU device, apart from the
// program: the chain's host sequence (seven blocking transfers, three launches each followed by
// finish, on buffers over host memory, kernels that do almost nothing) on a 640 x 480 frame, 30
// times a second, on the whole device, on a sub-device of fewer compute units, with fewer PoCL
// workers and confined to 2 processors. Each row is a child process of this benchmark.

// The child side: runs the sequence for seconds on the device, or on a sub-device of
// subDeviceUnits compute units (0: the whole device), and prints the cores it used.
int runWakeProbe(int subDeviceUnits, double seconds);

// Runs the rows and prints them.
void printWakeProbe(const std::string& executable);
