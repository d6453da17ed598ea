#pragma once

#include <string>
#include <utility>
#include <vector>

// What a pass of the real program costs, thread by thread, beside the frame loop's own limit.
// The still picture at every frame size, on all cores and on 2: the loop's limit (edgeInkLoopLimit:
// the same four windows, the 10 ms key poll and four imshow calls with no chain) and each build of
// the program, the runs interleaved in an order rotated every round; then each build reading the
// test camera (YUYV, 30 fps) at the same sizes. Per run: passes per second (and, on the still
// picture, as a share of the limit), CPU time per pass and cores used, and the cores used by the
// main thread, PoCL's workers, OpenCV's pool and the threads with names of their own (Qt's), from
// /proc/PID/task.
struct PassCostTools {
    std::string loopLimit;   // edgeInkLoopLimit
    std::string faultLayer;  // its launch lines count the program's passes
    std::string camera;      // the test camera library; empty: no camera rows
    std::string sourceFolder;
    int poclWorkers = 0;     // the threads PoCL starts with the device (one per compute unit)
};

// builds: names and paths of the program's builds, the program itself first.
void printPassCostSection(const PassCostTools& tools, const std::vector<std::pair<std::string, std::string>>& builds,
                          bool quick);
