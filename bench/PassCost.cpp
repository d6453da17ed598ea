/*
 * Runs each program in a fresh scratch folder under its own virtual display, lets it settle, then
 * counts its passes and the CPU time of its threads over a fixed stretch. Passes are read from a
 * log that grows while the child runs, and CPU time comes from two samples of its threads, whose
 * differences are sorted into groups. Rounds of the same program are summed before any rate is
 * worked out, and one row is printed per program and condition. A child that never starts its
 * loop, or ends early, ends the whole benchmark.
 */
#include "PassCost.h"

#include "CameraEnvironment.h"
#include "CameraRate.h"
#include "ChildProcess.h"
#include "FrameSizes.h"
#include "ProcessStatus.h"
#include "ProgramRate.h"
#include "SyntheticFrames.h"
#include "VirtualDisplay.h"

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CPU time per group of threads, ms.
struct ThreadGroups {
    double main = 0, pocl = 0, pool = 0, named = 0;
    double total() const { return main + pocl + pool + named; }
};

// Holds one run or the sum of several: the fields are plain totals, and rates are worked out only
// when a row is printed.
struct RunFigures {
    double seconds = 0;
    long passes = 0;
    ThreadGroups cpu;
};

struct ThreadSample {
    std::string name;
    double milliseconds = 0;
};

// Every thread of the process by id: its name and its CPU time so far.
std::map<long, ThreadSample> threadsOf(pid_t process)
{
    // The map is ordered by thread id, and spentBetween depends on that to meet the threads in
    // ascending order.
    std::map<long, ThreadSample> threads;
    // With the error code, opening the folder of a process that has gone gives an empty map
    // instead of an exception.
    std::error_code gone;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(process) + "/task", gone)) {
        const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        threads[thread] = {name, threadCpuMillisecondsOf(process, thread)};
    }
    return threads;
}

// The CPU time each group spent between the samples. PoCL starts its workers with the device,
// before main: they are the first threads after the main one. The threads started later under the
// program's name are OpenCV's pool (with a camera, the test camera's frame clock among them);
// those that name themselves are Qt's (its X event queue, its D-Bus connection). A thread that
// ended between the samples is not counted.
ThreadGroups spentBetween(const std::map<long, ThreadSample>& before, const std::map<long, ThreadSample>& after,
                          pid_t process, int poclWorkers)
{
    ThreadGroups groups;
    // On Linux the main thread's id is the process id, and a new thread inherits its creator's
    // name until it sets its own, so sharing the main thread's name marks a thread as unnamed.
    const std::string programName = after.count(process) ? after.at(process).name : "";
    // Rises only for threads that are neither the main one nor self-named, as the branches before
    // it are tried first. With poclWorkers 4, the first four such ids go to pocl and the fifth to
    // pool; with 0 they all go to pool.
    int unnamedSeen = 0;
    for (const auto& [id, thread] : after) {
        const auto earlier = before.find(id);
        // A thread first seen in the later sample counts with its whole time; one that went from
        // 120 to 200 ms counts 80.
        const double spent = thread.milliseconds - (earlier == before.end() ? 0 : earlier->second.milliseconds);
        if (id == process)
            groups.main += spent;
        else if (thread.name != programName)
            groups.named += spent;
        else if (unnamedSeen++ < poclWorkers)
            groups.pocl += spent;
        else
            groups.pool += spent;
    }
    return groups;
}

// The loop limit's log holds a byte per pass. A log not yet created counts as 0, so the caller can
// poll before the child has written anything.
long bytePasses(const fs::path& log)
{
    std::error_code missing;
    const auto size = fs::file_size(log, missing);
    return missing ? 0 : static_cast<long>(size);
}

struct Condition {
    FrameSize size;
    std::string cores; // a taskset list; empty: all
    bool camera;
};

// loopLimit decides how passes are counted, whether the program is given a log path as its
// argument, and whether the fault layer is loaded.
struct Run {
    std::string name;
    std::string program;
    bool loopLimit;
};

constexpr double cameraFramesPerSecond = 30;

RunFigures measure(const PassCostTools& tools, const Run& run, const Condition& condition, double settleSeconds,
                   double countSeconds)
{
    // Declared before the display and the child, so it is destroyed after both and the folder
    // outlives their use of it.
    const ScratchDirectory folder;
    // The target is made absolute because a relative one would be resolved from the scratch
    // folder.
    fs::create_directory_symlink(fs::absolute(tools.sourceFolder), folder.path() / "src");
    fs::create_directory(folder.path() / "runtime");
    chmod((folder.path() / "runtime").c_str(), 0700);
    const fs::path passLog = folder.path() / (run.loopLimit ? "passes.log" : "opencl.log");
    std::vector<std::string> entries;
    if (condition.camera) {
        testCamera::CameraSettings camera;
        camera.width = condition.size.width;
        camera.height = condition.size.height;
        camera.framesPerSecond = cameraFramesPerSecond;
        entries = testCamera::environment(camera, folder.path() / "camera.log");
        // Replaces the first entry, so testCamera::environment has to put its LD_PRELOAD there.
        // Both libraries must share the one variable, separated by a colon.
        entries.front() = "LD_PRELOAD=" + tools.faultLayer + ":" + tools.camera;
    } else {
        cv::imwrite((folder.path() / "preview.png").string(),
                    syntheticFrame(condition.size.width, condition.size.height, 0));
        entries.push_back(run.loopLimit ? "LD_PRELOAD=" : "LD_PRELOAD=" + tools.faultLayer);
    }
    const VirtualDisplay screen(screenSize, condition.cores);
    const std::vector<std::string> common =
        programRunEnvironment(screen.name(), folder.path(), folder.path() / "opencl.log");
    entries.insert(entries.end(), common.begin(), common.end());
    std::vector<std::string> command{run.program};
    if (run.loopLimit)
        command.push_back(passLog.string());
    ChildProcess program(onProcessors(condition.cores, command), folder.path(), entries);
    // Three launches make a pass, and the division drops a pass still under way: 7 launches count
    // as 2.
    const auto passes = [&] { return run.loopLimit ? bytePasses(passLog) : launchesIn(passLog) / 3; };
    // exit() skips the destructors: the program and the folder are cleared away first.
    const auto giveUp = [&](const std::string& what) {
        program.terminate();
        const ProcessResult ended = program.wait(std::chrono::seconds(5));
        fs::remove_all(folder.path());
        std::fflush(stdout);
        std::cerr << "pass cost: " << run.name << " " << what << ": " << ended.standardError << std::endl;
        std::exit(EXIT_FAILURE);
    };
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (passes() == 0) {
        if (!program.running() || Clock::now() > deadline)
            giveUp("did not reach its frame loop");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    const long passesBefore = passes();
    const auto threadsBefore = threadsOf(program.processId());
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(countSeconds));
    const auto threadsAfter = threadsOf(program.processId());
    RunFigures figures;
    figures.passes = passes() - passesBefore;
    // The elapsed time is measured, not taken from countSeconds, because a sleep may last longer
    // than asked.
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Checked before terminate, so that an end of the program's own is told apart from the one
    // caused here.
    if (!program.running())
        giveUp("ended while it was counted");
    program.terminate();
    figures.cpu = spentBetween(threadsBefore, threadsAfter, program.processId(),
                               run.loopLimit ? 0 : tools.poclWorkers);
    return figures;
}

void add(RunFigures& sum, const RunFigures& f)
{
    sum.seconds += f.seconds;
    sum.passes += f.passes;
    sum.cpu.main += f.cpu.main;
    sum.cpu.pocl += f.cpu.pocl;
    sum.cpu.pool += f.cpu.pool;
    sum.cpu.named += f.cpu.named;
}

// A limit of 0 prints "-" for the share. CPU time is in ms, so 6000 ms over 8 s is 0.750 cores,
// and over 220 passes 27.27 ms each.
void printRow(const Condition& condition, const std::string& name, const RunFigures& f, double limitPerSecond)
{
    const double perSecond = f.passes / f.seconds;
    const double cores = f.cpu.total() / 1000 / f.seconds;
    char ofLimit[16] = "-";
    if (limitPerSecond > 0)
        std::snprintf(ofLimit, sizeof ofLimit, "%.2f", perSecond / limitPerSecond);
    std::printf("%-10s %-6s %-7s %-34s %9.1f %8s %11.2f %7.3f | %6.3f %6.3f %6.3f %6.3f\n",
                sizeName(condition.size.width, condition.size.height).c_str(),
                condition.cores.empty() ? "all" : condition.cores.c_str(), condition.camera ? "camera" : "still",
                name.c_str(), perSecond, ofLimit, f.passes > 0 ? f.cpu.total() / f.passes : 0.0, cores,
                f.cpu.main / 1000 / f.seconds, f.cpu.pocl / 1000 / f.seconds, f.cpu.pool / 1000 / f.seconds,
                f.cpu.named / 1000 / f.seconds);
    std::fflush(stdout);
}

void printCondition(const PassCostTools& tools, const std::vector<Run>& runs, const Condition& condition,
                    bool quick)
{
    const int rounds = quick ? 1 : 2;
    const double settle = condition.camera ? 2.0 : 1.0, count = quick ? 2.0 : 4.0;
    std::vector<RunFigures> sums(runs.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < runs.size(); ++k) {
            // With three runs the order is 0, 1, 2 in the first round and 1, 2, 0 in the second,
            // so slow drift of the machine does not always fall on the same program.
            const std::size_t i = (k + round) % runs.size();
            add(sums[i], measure(tools, runs[i], condition, settle, count));
        }
    // Needs the loop limit to be the first run. The camera's list has none, so its rows show no
    // share.
    const double limit = runs.front().loopLimit ? sums.front().passes / sums.front().seconds : 0;
    for (std::size_t i = 0; i < runs.size(); ++i)
        printRow(condition, runs[i].name, sums[i], runs[i].loopLimit ? 0 : limit);
}

} // namespace

void printPassCostSection(const PassCostTools& tools, const std::vector<std::pair<std::string, std::string>>& builds,
                          bool quick)
{
    // The rounds and seconds printed here repeat the choices in printCondition; change them
    // together.
    std::printf("== what a pass costs, thread by thread: the still picture beside the loop's own limit "
                "(the same four\n   windows, 10 ms key poll and four imshow calls, no chain), then the test "
                "camera (YUYV, %.0f fps);\n   each row's runs interleaved, order rotated every round, %d "
                "rounds of %.0f s summed; cores: the program\n   and its X server under taskset; CPU from "
                "/proc/PID/task: main thread, PoCL's workers (the first %d\n   threads after it), "
                "OpenCV's pool (later unnamed threads; with a camera, the test\n   camera's frame clock too), Qt's named threads ==\n",
                cameraFramesPerSecond, quick ? 1 : 2, quick ? 2.0 : 4.0, tools.poclWorkers);
    std::printf("%-10s %-6s %-7s %-34s %9s %8s %11s %7s | %6s %6s %6s %6s\n", "size", "cores", "source",
                "program", "passes/s", "of limit", "CPU ms/pass", "cores", "main", "PoCL", "pool", "Qt");
    std::vector<Run> still{{"loop limit (no chain)", tools.loopLimit, true}};
    std::vector<Run> camera;
    for (const auto& [name, path] : builds) {
        still.push_back({name, path, false});
        camera.push_back({name, path, false});
    }
    for (const bool withCamera : {false, true}) {
        if (withCamera && tools.camera.empty())
            continue;
        for (const FrameSize size : frameSizes)
            for (const std::string cores : {"", "0,1"})
                printCondition(tools, withCamera ? camera : still, {size, cores, withCamera}, quick);
    }
    std::printf("\n");
}
