#pragma once

#include "CameraEnvironment.h"
#include "ChildProcess.h"
#include "FrameSizes.h"
#include "VirtualDisplay.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How to start one measured process: the command, the processors it and its X server are kept to,
// and what it reads: a still picture (preview.png in its folder) or the test camera as camera 0.
struct Launch {
    std::vector<std::string> command;
    std::string cores;                    // a taskset list such as "0,1"; empty: all
    std::vector<std::string> environment; // extra "NAME=value" entries
    std::optional<FrameSize> still;
    std::optional<testCamera::CameraSettings> camera;
    bool faultLayer = true; // the OpenCL fault layer preloaded: its launch lines count the passes
};

// Where the benchmark finds the programs it runs (set by main from the build).
struct BenchTools {
    std::string program;     // edgeInk
    std::string programCopy; // edgeInkCopy
    std::string loopLimit;   // edgeInkLoopLimit
    std::string faultLayer;
    std::string camera;      // the test camera library
    std::string probe;       // pipelineProbe
    std::string sourceFolder; // the kernel files' folder, linked into every run's folder as src
};
const BenchTools& benchTools();

// A process started under an Xvfb server of its own (the user's 1920 x 1080 screen), in a scratch
// folder that holds its still picture, a link to the kernel files and its logs, with no session
// bus. What fails throws; the process, the server and the folder go with the object.
class ProgramUnderX {
public:
    explicit ProgramUnderX(const Launch& launch);

    const std::filesystem::path& folder() const { return scratch.path(); }
    std::filesystem::path cameraLog() const { return folder() / "camera.log"; }
    pid_t processId() const { return process.processId(); }
    pid_t serverId() const { return server.serverProcessId(); }
    bool running() { return process.running(); }
    std::string outputSoFar() const { return process.standardOutputSoFar(); }

    // The kernel launches the fault layer has logged so far (three a pass).
    long launches() const;
    // Waits, 60 s at most, until ready() holds; throws when the process ends or the time passes.
    void waitFor(const std::function<bool()>& ready, const std::string& what);
    // Throws when the process has ended (while it was counted).
    void checkRunning(const std::string& when);
    // Ends it (SIGTERM) and returns how it ended.
    ProcessResult end();

private:
    [[noreturn]] void fail(const std::string& what);

    std::string name;
    ScratchDirectory scratch;
    VirtualDisplay server;
    ChildProcess process;
};

// Sleeps for seconds.
void sleepFor(double seconds);
// Now on the monotonic clock, in ms.
double nowMs();

// What a run did over the time it was counted.
struct Counted {
    long passes = 0;
    double fromMs = 0, toMs = 0; // on the clock of nowMs()
    double programCpuMs = 0;     // all its threads, from /proc
    double mainThreadCpuMs = 0;
    double serverCpuMs = 0;
    double seconds() const { return (toMs - fromMs) / 1000; }
    double perSecond() const { return passes / seconds(); }
    double coresUsed() const { return programCpuMs / (toMs - fromMs); }
    double cpuMsPerPass() const { return passes > 0 ? programCpuMs / passes : 0; }
};
// Counts a run for seconds; passesSoFar tells its passes so far; meanwhile, given, is what waits
// until its time in ms on the clock of nowMs() (a sleep otherwise). Throws when the run ends
// meanwhile.
Counted count(ProgramUnderX& run, const std::function<long()>& passesSoFar, double seconds,
              const std::function<void(double)>& meanwhile = {});
// The passes of a run of the program, three kernel launches each.
long passesOf(const ProgramUnderX& run);
