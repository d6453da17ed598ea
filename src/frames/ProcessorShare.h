#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What a pass's share of processors is chosen from, read once a pass.
struct PassNeeds {
    std::uint64_t pixels = 0;
    bool pacedByCamera = true; // a camera paces the passes; a still picture is shown as fast as it can be
    std::size_t processorsGiven = 0;
    int openCvThreads = 0; // OpenCV's own pool, as large as the processors given
};

// The processors a pass keeps the process's threads to, and the threads of OpenCV's pool.
struct Share {
    std::size_t processors = 0;
    int poolThreads = 0;
};

// The one place the share is chosen. Each processor beyond those a pass needs costs CPU time on
// every pass and adds nothing: PoCL wakes every one of its workers (one per processor) for every
// OpenCL command, and OpenCV's pool, as large, spins after every call it spreads. Kept to fewer
// processors, the woken threads take turns instead of contending, as on a smaller machine.
// A camera's frames need one processor per megapixel (rounded), at least two: measured to keep
// up with 30 fps at 640 x 480 (2), 1280 x 720 (2), 1920 x 1080 (2) and 3840 x 2160 (8). A still
// picture, not paced, needs one per 0.7 megapixels: 640 x 480 and 1280 x 720 (2), 1920 x 1080 (3),
// 3840 x 2160 (12): chosen by hand on 15 processors, about as many passes as on every processor
// for less CPU time a pass.
// OpenCV's calls in a pass (a camera frame's conversion, the windows') are short beside the chain.
// Where the pass has every processor it needs, the loop's thread and one fewer of the pool's make
// them, so that on two processors no pool thread spins after each; where it has fewer, the pool
// takes them all, as it would by itself.
Share shareFor(const PassNeeds& needs);

// Keeps the process's threads, and OpenCV's pool, to the share its passes need.
class ProcessorShare {
public:
    // The processors the process was given.
    ProcessorShare();

    // Keeps every thread of the process, and OpenCV's pool, to the share a pass on a frame of this
    // many pixels needs. Only a change of the processors kept, or a thread started since, moves
    // threads; a thread pinned to one processor by another (PoCL's workers when the user asks
    // PoCL for it) stays where it was put.
    void fitTo(std::uint64_t pixels, bool pacedByCamera = true);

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
