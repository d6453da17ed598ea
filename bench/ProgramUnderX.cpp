/*
 * Runs a program in a scratch folder under an X server of its own and measures it over a stretch
 * of time. The constructor prepares the folder and environment and starts the process; waitFor
 * then polls until the caller's condition holds, and count takes the differences in passes and CPU
 * time. When the program ends early or waitFor runs out of time, fail ends it and throws its
 * output as an exception.
 */
#include "ProgramUnderX.h"

#include "ProcessStatus.h"
#include "SyntheticFrames.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The folder made ready before the process starts: the still picture, the kernel files, a runtime
// folder of its own.
const fs::path& prepared(const ScratchDirectory& scratch, const Launch& launch)
{
    const fs::path& folder = scratch.path();
    if (launch.still)
        cv::imwrite((folder / "preview.png").string(), syntheticFrame(launch.still->width, launch.still->height, 0));
    fs::create_directory_symlink(fs::absolute(benchTools().sourceFolder), folder / "src");
    fs::create_directory(folder / "runtime");
    // The XDG rules want a runtime folder open to its owner alone, while create_directory leaves
    // the mode to the umask.
    chmod((folder / "runtime").c_str(), 0700);
    return folder;
}

// GStreamer's registry stays in a cache folder beside the benchmark, not the user's. The D-Bus
// library that Qt loads would start a session bus through dbus-launch, which outlives the run; an
// address of a type it does not know starts nothing.
std::vector<std::string> environmentOf(const Launch& launch, const fs::path& folder, const VirtualDisplay& server)
{
    // Found from the executable's own path, so it does not depend on the working directory, and
    // kept outside the scratch folder so that later runs can use it again.
    const fs::path cache = fs::read_symlink("/proc/self/exe").parent_path() / "cache";
    std::vector<std::string> entries;
    std::string preload = launch.faultLayer ? benchTools().faultLayer : "";
    if (launch.camera) {
        entries = testCamera::environment(*launch.camera, folder / "camera.log");
        // Its first entry preloads the camera; the fault layer goes in front of it.
        entries.front() = "LD_PRELOAD=" + (preload.empty() ? "" : preload + ":") + benchTools().camera;
    } else {
        entries.push_back("LD_PRELOAD=" + preload);
    }
    const std::vector<std::string> common{
        server.environmentEntry(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
        "XDG_CACHE_HOME=" + cache.string(), "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "OPENCL_FAULT_LOG=" + (folder / "opencl.log").string(), "OPENCL_FAULT_CALL=", "OPENCL_FAULT_AT=",
        "OPENCL_FAULT_STATUS="};
    entries.insert(entries.end(), common.begin(), common.end());
    entries.insert(entries.end(), launch.environment.begin(), launch.environment.end());
    return entries;
}

} // namespace

// The process needs the folder and the server's display, so scratch and server must be initialised
// before it; the order of the members in the class decides that. prepared() returns the folder so
// that filling it is done before the process starts.
ProgramUnderX::ProgramUnderX(const Launch& launch)
    : name(fs::path(launch.command.front()).filename().string()),
      server(screenSize, launch.cores),
      process(onProcessors(launch.cores, launch.command), prepared(scratch, launch),
              environmentOf(launch, scratch.path(), server))
{
}

long ProgramUnderX::launches() const
{
    std::ifstream in(folder() / "opencl.log");
    long count = 0;
    for (std::string line; std::getline(in, line);)
        count += line.rfind("clEnqueueNDRangeKernel ", 0) == 0;
    return count;
}

// ready() is asked first, so a condition that already holds returns at once. what completes the
// message, as in "did not reach its frame loop".
void ProgramUnderX::waitFor(const std::function<bool()>& ready, const std::string& what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (!process.running() || std::chrono::steady_clock::now() > deadline)
            fail("did not " + what);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ProgramUnderX::checkRunning(const std::string& when)
{
    if (!process.running())
        fail("ended " + when);
}

ProcessResult ProgramUnderX::end()
{
    process.terminate();
    return process.wait(std::chrono::seconds(5));
}

// Ends the program first, because its output comes with the result of the wait.
void ProgramUnderX::fail(const std::string& what)
{
    const ProcessResult ended = end();
    throw std::runtime_error(name + " " + what + ": " + ended.standardOutput + ended.standardError);
}

void sleepFor(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// meanwhile, when given, replaces the sleep and has to last until the time it is handed, on the
// clock of nowMs(): starting at 2000 ms with 3 seconds, it gets 5000.
Counted count(ProgramUnderX& run, const std::function<long()>& passesSoFar, double seconds,
              const std::function<void(double)>& meanwhile)
{
    const pid_t program = run.processId();
    Counted counted;
    const long passesBefore = passesSoFar();
    const double cpuBefore = cpuMillisecondsOf(program), serverBefore = cpuMillisecondsOf(run.serverId());
    // On Linux the main thread's id equals the process id, hence the same number twice.
    const double mainBefore = threadCpuMillisecondsOf(program, program);
    counted.fromMs = nowMs();
    if (meanwhile)
        meanwhile(counted.fromMs + seconds * 1000);
    else
        sleepFor(seconds);
    counted.passes = passesSoFar() - passesBefore;
    counted.programCpuMs = cpuMillisecondsOf(program) - cpuBefore;
    counted.serverCpuMs = cpuMillisecondsOf(run.serverId()) - serverBefore;
    counted.mainThreadCpuMs = threadCpuMillisecondsOf(program, program) - mainBefore;
    counted.toMs = nowMs();
    // A program that ended midway would leave figures cut short, so this throws instead of
    // returning them.
    run.checkRunning("while it was counted");
    return counted;
}

long passesOf(const ProgramUnderX& run)
{
    // Rounds down: 8 launches are 2 passes and 99 are 33, between which count() reports 31.
    return run.launches() / 3;
}
