#pragma once

// The probe children's sides (pipelineProbe), each a process of its own that holds nothing but
// what it measures; each prints its figures on standard output and returns the exit status.

// Start-up: builds the device and the filters, runs the chain once on a 640 x 480 frame and
// reports "ready" with its own split as soon as it has its first result.
int runStartupProbe();

// Resident memory: runs the chain at 1920 x 1080 totalFrames times and reports VmRSS after
// firstFrames and at the end: "resident <KiB> <KiB>".
int runMemoryProbe(int firstFrames, int totalFrames);

// What the OpenCL commands of a live camera cost in CPU time on PoCL's CPU device: the chain's host
// sequence (seven blocking transfers, three launches each followed by finish, on buffers over host
// memory, kernels that do almost nothing) on a 640 x 480 frame, 30 times a second for seconds, on
// the whole device or on a sub-device of subDeviceUnits compute units (0: the whole device); it
// prints the cores it used.
int runWakeProbe(int subDeviceUnits, double seconds);
