#pragma once

#include "CameraEnvironment.h"
#include "ChildProcess.h"

#include <string>
#include <utility>
#include <vector>

// The real program (or a copy of it) reading the test camera (tests/tools/camera) as camera 0,
// under an X server of its own: how many passes it makes, how many camera frames find no queued
// buffer, how old a frame is when the program takes it or shows it, and the CPU time it and its X
// server spend.
struct CameraCondition {
    testCamera::CameraSettings camera;
    std::string cores;  // a taskset list for the program and its X server, e.g. "0,1"; empty: all
    double seconds = 8; // counted after the stream's first settleSeconds
};

// Of the stream, before anything is counted.
inline constexpr double settleSeconds = 2.0;

struct CameraFigures {
    double passesPerSecond = 0;
    double coresUsed = 0;
    double mainThreadCores = 0;
    double programCpuMsPerPass = 0;
    double serverCpuMsPerPass = 0;
    double serverCores = 0;
    double droppedPercent = 0; // of the frames that began while counted
    long framesBegun = 0;
    double ageMedianMs = 0;    // from a frame's last byte to its dequeue, of the frames the program
                               // went on with (testCamera::framesTaken) while counted
    double age95Ms = 0;
    int buffersGranted = 0;
    // With a shown-frame log (edgeInkCopy camera0): from a frame's last byte to its showing, and
    // the size of the last frame shown.
    long shownFrames = 0;
    double shownAgeMedianMs = 0;
    double shownAge95Ms = 0;
    std::string shownSize;
};

// command: the program's, and a copy's; with logsShownFrames the copy is given "shown.log".
CameraFigures measureCameraRate(std::vector<std::string> command, const CameraCondition& condition,
                                bool logsShownFrames = false);

// How a run with a failing camera ended.
struct CameraEnd {
    bool ended = false;    // false: still running when given up on
    ProcessResult process; // how it ended (when ended) and what it wrote
    double secondsFromStart = 0;
    double secondsAfterLastFrame = -1; // from the last frame dequeued to the end (or to giving up)
    long framesDequeued = 0;
};
// Runs the command until it ends by itself or giveUpSeconds pass.
CameraEnd measureCameraEnd(const std::vector<std::string>& command, const testCamera::CameraSettings& camera,
                           double giveUpSeconds);

// When the camera's stream started, on the monotonic clock of nowMs(); -1 before it has.
double streamStartMs(const testCamera::CameraLog& log);
// The share of the frames begun over [fromMs, toMs) of the stream that found no queued buffer.
double droppedPercent(const testCamera::CameraLog& log, double fromMs, double toMs, double framesPerSecond);
