#pragma once

#include "ProgramWindows.h"
#include "FilterChain.h"
#include "ProcessorShare.h"

#include <opencv2/videoio.hpp>

// Exit statuses of the frame loop.
constexpr int keyPressedStatus = 0; // or a window closed
// No frame to be had, a frame the chain cannot take, or no desktop to show it on.
constexpr int noFrameStatus = 3;

// Camera 0 as the program reads it: through V4L2 on every Linux, whatever other backends OpenCV was
// built with, since its reads give up on a camera that stops delivering and its frames carry the
// driver's capture times.
cv::VideoCapture openCamera();

// Opens the frame source (the camera, else "preview.png" in the working directory), shows the
// frame and the chain's three results until a key is pressed or one of the windows is closed,
// and returns the exit status. The process's threads are kept to the processors its passes need
// (ProcessorShare).
int runFrameLoop(cv::VideoCapture& capture, ProgramWindows& display, const FilterChain& chain,
                 ProcessorShare& processors);
// The same, leaving the process's threads on the processors they have.
int runFrameLoop(cv::VideoCapture& capture, ProgramWindows& display, const FilterChain& chain);
