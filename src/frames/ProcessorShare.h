#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The processors the program's threads run on while it reads a camera. The camera paces the
// loop, so processors beyond those that keep up with it add no frame, yet each costs CPU time on
// every pass: PoCL wakes every one of its workers (one per processor) for every OpenCL command,
// and OpenCV's pool, as large, spins after every call it spreads. Kept to fewer processors, the
// woken threads take turns instead of contending, as they do on a smaller machine. The still
// picture is not paced: there every processor adds passes, and nothing is changed.
class ProcessorShare {
public:
    // The processors the process was given.
    ProcessorShare();

    // Keeps every thread of the process, and OpenCV's pool, to the processors a frame of this many
    // pixels needs: one per megapixel (rounded), at least two, at most those given, measured to
    // keep up with a 30 fps camera at 640 x 480 (2), 1280 x 720 (2), 1920 x 1080 (2) and
    // 3840 x 2160 (8). Only a change of that number, or a thread started since, moves threads;
    // OpenCV's pool follows what the frames need even where the processors kept stay the same.
    void fitTo(std::uint64_t pixels);

private:
    // Keeps every thread to the processors kept, and counts the threads it keeps.
    void keepThreads();
    // The count processors from the given ones, starting with the one this thread runs on.
    std::vector<int> chooseProcessors(std::size_t count) const;

    std::vector<int> given;
    int openCvThreads = 0; // OpenCV's own count, read before the first fit changes it
    std::size_t current = 0; // 0: as given
    std::vector<int> kept;
    long threadsWhenKept = 0;
    int currentPoolThreads = 0; // 0: OpenCV's own
};
