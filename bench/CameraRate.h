#pragma once

#include <string>
#include <vector>

// The real program reading the test camera (tests/camera) through OpenCV's V4L2 backend, under an
// Xvfb server of its own: how many passes it makes, how many camera frames find no queued buffer,
// how old a frame is when the program takes it, and the CPU time it and its X server spend.
struct CameraCondition {
    int width = 640;
    int height = 480;
    std::string format = "YUYV"; // or "MJPG"
    double framesPerSecond = 30;
    std::string cores;  // a taskset list for the program and its X server, e.g. "0,1"; empty: all
    int maxBuffers = 0; // the most buffers the camera grants; 0: as many as asked
    double seconds = 8; // counted after the first 2 s of the stream
};

struct CameraFigures {
    double passesPerSecond = 0;
    long passes = 0;
    double droppedPercent = 0; // of the frames that began while counted
    long framesBegun = 0;
    double ageMedianMs = 0;    // from a frame's last byte to its dequeue, of the frames the program
                               // went on with (testCamera::framesTaken) while counted
    double age95Ms = 0;
    double programCpuMsPerPass = 0;
    double serverCpuMsPerPass = 0;
    int buffersGranted = 0;
};

// Paths of the program, the OpenCL fault layer (its launch lines count the passes), the test
// camera and the kernel sources. Ends the benchmark with a message if the program does not reach
// its frame loop or ends while it is counted.
struct CameraTools {
    std::vector<std::string> program; // the command
    std::vector<std::string> programWithPlainReads; // the program's copy that reads frames plainly
    std::string faultLayer;
    std::string camera;
    std::string sourceFolder;
};

CameraFigures measureCameraRate(const CameraTools& tools, const CameraCondition& condition);

// The section of the full benchmark: each size at 30 fps on all cores and on 2; then, where the
// loop is slower than the camera, what the camera's buffer count does to the program and to its
// copy with OpenCV's plain reads.
void printCameraSection(const CameraTools& tools, bool quick);
// One condition from the command line: WxH FORMAT FPS CORES BUFFERS SECONDS (CORES "all" or a
// taskset list; BUFFERS 0: no cap). Returns the exit status.
int runCameraCondition(const CameraTools& tools, const std::vector<std::string>& arguments);
