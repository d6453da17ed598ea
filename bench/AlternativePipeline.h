#pragma once

#include "CameraRate.h"

#include <string>
#include <vector>

// What a user would run instead of the program for the same four views: a GStreamer pipeline of
// Debian's packages (gst-launch-1.0), reading the same test camera as camera 0 through v4l2src
// and showing the camera's picture, its grey image, a Sobel image (cvsobel) and an edge image
// (edgedetect, from GStreamer's OpenCV elements) in four X windows (ximagesink), under an Xvfb
// server of its own as the program's runs have.
struct PipelineFigures {
    double shownPerSecond = 0;   // frames its slowest window showed per second
    long shown = 0;              // frames that window showed while counted
    long lateDropped = 0;        // frames its four windows dropped as late while counted
    double cameraPerSecond = 0;  // frames it took from the camera per second
    double droppedPercent = 0;   // camera frames that found no queued buffer, of those begun
    double cpuMsPerSecond = 0;   // gst-launch-1.0's CPU time (all its threads), from /proc
    double serverCpuMsPerSecond = 0; // its X server's
};

// The pipeline's elements for a camera of width x height, YUYV at 30 fps, as gst-launch-1.0's
// arguments.
std::vector<std::string> pipelineElements(int width, int height);

// One run of the pipeline, counted for seconds after the camera's stream has settled. Ends the
// benchmark with a message when its windows show nothing or it ends while counted.
// cores: a taskset list for the pipeline and its X server; empty: all.
PipelineFigures measurePipeline(int width, int height, const std::string& cores, double seconds);

// The program beside the pipeline on the same camera at 640 x 480, 1280 x 720 and 1920 x 1080,
// YUYV at 30 fps, on all cores: the two in turn, order rotated every round; frames per second, the
// CPU each process used, their X servers', and the ratio of the program's CPU to the pipeline's.
void printPipelineSection(const CameraTools& program, bool quick);
