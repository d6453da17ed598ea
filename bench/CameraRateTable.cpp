// The camera rate's tables: the full benchmark's section and one condition from the command line.
#include "CameraRate.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

// The column widths must match those in printRow, or the figures no longer stand under their
// headings. The second line carries the units and the second halves of long headings.
void printHeader()
{
    std::printf("%-10s %-5s %5s %6s %8s %9s %9s %7s %9s %9s %10s %10s\n", "size", "form", "fps", "cores",
                "buffers", "passes/s", "dropped", "frames", "age med", "age 95%", "program", "X server");
    std::printf("%-10s %-5s %5s %6s %8s %9s %9s %7s %9s %9s %10s %10s\n", "", "", "", "", "granted", "",
                "%", "begun", "ms", "ms", "CPU ms/pass", "CPU ms/pass");
}

// Empty cores mean no restriction and are printed as "all", the same word the command line takes.
// Each row is flushed because the next one is seconds of measuring away.
void printRow(const CameraCondition& condition, const CameraFigures& figures)
{
    std::printf("%-10s %-5s %5.1f %6s %8d %9.1f %9.1f %7ld %9.2f %9.2f %10.2f %10.2f\n",
                sizeText(condition).c_str(), condition.format.c_str(), condition.framesPerSecond,
                condition.cores.empty() ? "all" : condition.cores.c_str(), figures.buffersGranted,
                figures.passesPerSecond, figures.droppedPercent, figures.framesBegun, figures.ageMedianMs,
                figures.age95Ms, figures.programCpuMsPerPass, figures.serverCpuMsPerPass);
    std::fflush(stdout);
}

void printConditions(double seconds)
{
    std::printf("edgeInk reading the test camera (USB timing) through OpenCV's V4L2 backend (cv::CAP_V4L2; "
                "GStreamer's\nv4l2src installed), with its own Xvfb server;\ncounted over %.0f s after the stream's first %.0f s: passes from the fault "
                "layer's launch lines, frames\ndropped for want of a queued buffer and frame age (last byte "
                "to dequeue) from the camera's log,\nCPU time of the program and of its X server from "
                "/proc; cores 0,1: both under taskset -c 0,1\n",
                seconds, settleSeconds);
}

} // namespace

// Prints two tables. The first runs five size and format pairs on all cores and then on two; the
// second holds size and cores fixed and varies the buffer cap and the program.
void printCameraSection(const CameraTools& tools, bool quick)
{
    const double seconds = quick ? 3 : 8;
    std::printf("== the real program with the test camera at 30 fps ==\n");
    printConditions(seconds);
    printHeader();
    // Read in step with formats below, so both lists need the same length and order. 1280x720
    // stands twice because it is measured once as MJPG and once as YUYV.
    const std::vector<std::pair<int, int>> sizes{{640, 480}, {1280, 720}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    const std::vector<std::string> formats{"YUYV", "MJPG", "YUYV", "YUYV", "YUYV"};
    // An empty string leaves the program and its server on all cores; the other value is passed on
    // as a taskset list.
    for (const std::string cores : {"", "0,1"})
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            CameraCondition condition;
            condition.width = sizes[i].first;
            condition.height = sizes[i].second;
            condition.format = formats[i];
            condition.cores = cores;
            condition.seconds = seconds;
            printRow(condition, measureCameraRate(tools, condition));
        }
    std::printf("\n");

    std::printf("== buffers: 3840 x 2160 YUYV at 30 fps on cores 0,1, the camera granting at most 1, 2 "
                "or 4 buffers,\nthe program and its copy with OpenCV's plain reads (edgeInkCopy "
                "plain-reads), interleaved ==\n");
    printHeader();
    // The members are given by position, so a change to their order in CameraTools has to be
    // followed here. Only the command differs from tools; the flag left out stays false, so no
    // shown-frame log is passed.
    const CameraTools plain{tools.programWithPlainReads, {}, tools.faultLayer, tools.camera, tools.sourceFolder};
    // For each cap the two programs run back to back, so a slow change in the machine's load
    // touches both alike.
    for (const int buffers : {1, 2, 4})
        for (const CameraTools* program : {&tools, &plain}) {
            CameraCondition condition;
            condition.width = 3840;
            condition.height = 2160;
            condition.cores = "0,1";
            condition.maxBuffers = buffers;
            condition.seconds = seconds;
            // The pointer is compared, not the contents, to tell which of the two is about to run.
            // The label comes before the measurement and stands on a line of its own above the
            // row.
            std::printf("%s\n", program == &tools ? "edgeInk:" : "plain reads:");
            printRow(condition, measureCameraRate(*program, condition));
        }
    std::printf("\n");
}

namespace {

// The condition the command line names; false when it names none.
bool parseCondition(const std::vector<std::string>& arguments, CameraCondition& condition)
{
    // The size is written straight into the condition, so after a false return it may be partly
    // filled and must not be used.
    if (arguments.size() != 6 ||
        std::sscanf(arguments[0].c_str(), "%dx%d", &condition.width, &condition.height) != 2)
        return false;
    // std::stod and std::stoi throw when the text has no number or one out of range; both
    // exceptions derive from std::exception and turn into a false return here.
    try {
        condition.format = arguments[1];
        condition.framesPerSecond = std::stod(arguments[2]);
        // Translates the command line's word into the empty string that stands for all cores
        // elsewhere.
        condition.cores = arguments[3] == "all" ? "" : arguments[3];
        condition.maxBuffers = std::stoi(arguments[4]);
        condition.seconds = std::stod(arguments[5]);
    } catch (const std::exception&) {
        return false;
    }
    // The format is checked last, and any other spelling, lower case included, is refused like a
    // malformed number.
    return condition.format == "YUYV" || condition.format == "MJPG";
}

} // namespace

// Arguments that do not parse are answered with the usage text on standard error before any
// program is started. A run that fails later does not come back here: the measurement ends the
// whole process with a failure status itself.
int runCameraCondition(const CameraTools& tools, const std::vector<std::string>& arguments)
{
    CameraCondition condition;
    if (!parseCondition(arguments, condition)) {
        std::fprintf(stderr, "usage: pipelineBench --camera WxH YUYV|MJPG FPS CORES BUFFERS SECONDS\n"
                             "  CORES: all, or a taskset list such as 0,1; BUFFERS 0: as many as "
                             "OpenCV asks for\n");
        return EXIT_FAILURE;
    }
    printConditions(condition.seconds);
    printHeader();
    printRow(condition, measureCameraRate(tools, condition));
    return EXIT_SUCCESS;
}
