// What a pass of the real program costs, thread by thread, beside the frame loop's own limit: the
// still picture at every frame size, on all cores and on 2, in the loop's limit (edgeInkLoopLimit:
// the same four windows, the 10 ms key poll and four imshow calls with no chain) and in the
// program; then the program reading the test camera (YUYV, 30 fps) at the same sizes. The CPU time
// of the main thread, PoCL's workers, OpenCV's pool and the threads with names of their own (Qt's),
// from /proc/PID/task.
#include "ProcessStatus.h"
#include "ProgramUnderX.h"
#include "Rows.h"

#include <CL/opencl.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ThreadSample {
    std::string name;
    double milliseconds = 0;
};

// Every thread of the process by id: its name and its CPU time so far.
std::map<long, ThreadSample> threadsOf(pid_t process)
{
    std::map<long, ThreadSample> threads;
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

// CPU time per group of threads, ms.
struct ThreadGroups {
    double main = 0, pocl = 0, pool = 0, named = 0;
};

// The CPU time each group spent between the samples. PoCL starts its workers with the device,
// before main: they are the first threads after the main one. The threads started later under the
// program's name are OpenCV's pool (with a camera, the test camera's frame clock among them);
// those that name themselves are Qt's (its X event queue, its D-Bus connection). A thread that
// ended between the samples is not counted.
ThreadGroups spentBetween(const std::map<long, ThreadSample>& before, const std::map<long, ThreadSample>& after,
                          pid_t process, int poclWorkers)
{
    ThreadGroups groups;
    const std::string programName = after.count(process) ? after.at(process).name : "";
    int unnamedSeen = 0;
    for (const auto& [id, thread] : after) {
        const auto earlier = before.find(id);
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

// The threads PoCL starts with its CPU device: one per compute unit.
int poclWorkers()
{
    std::vector<cl::Platform> platforms;
    cl::Platform::get(&platforms);
    for (cl::Platform& platform : platforms) {
        std::vector<cl::Device> devices;
        if (platform.getDevices(CL_DEVICE_TYPE_CPU, &devices) == CL_SUCCESS && !devices.empty())
            return static_cast<int>(devices.front().getInfo<CL_DEVICE_MAX_COMPUTE_UNITS>());
    }
    return 0;
}

// The loop's limit counts its passes itself, a byte each.
long bytesIn(const fs::path& log)
{
    std::error_code missing;
    const auto size = fs::file_size(log, missing);
    return missing ? 0 : static_cast<long>(size);
}

void measure(benchmark::State& state, const Launch& launch, bool loopLimit, double settleSeconds)
{
    ProgramUnderX run(launch);
    const auto passes = [&] { return loopLimit ? bytesIn(run.folder() / "passes.log") : passesOf(run); };
    run.waitFor([&] { return passes() > 0; }, "reach its frame loop");
    sleepFor(settleFor(settleSeconds));
    const auto before = threadsOf(run.processId());
    const Counted counted = count(run, passes, countSeconds(4));
    const ThreadGroups groups =
        spentBetween(before, threadsOf(run.processId()), run.processId(), loopLimit ? 0 : poclWorkers());
    const double ms = counted.toMs - counted.fromMs;
    state.SetIterationTime(counted.seconds());
    setCounters(state, {{"passes_per_s", counted.perSecond()}, {"cpu_ms_per_pass", counted.cpuMsPerPass()},
                        {"cores", counted.coresUsed()}, {"main", groups.main / ms}, {"pocl", groups.pocl / ms},
                        {"pool", groups.pool / ms}, {"qt", groups.named / ms}});
}

} // namespace

void registerPassCostRows()
{
    for (const FrameSize size : frameSizes)
        for (const auto& [cores, coresName] : {std::pair{"", "all"}, {"0,1", "2cores"}}) {
            const std::string where = std::string(coresName) + "/" + sizeName(size.width, size.height);
            const std::string taskset = cores;
            registerProgramRow("pass_cost/still/loop_limit/" + where, [=](benchmark::State& state) {
                Launch launch{{benchTools().loopLimit, "passes.log"}, taskset, {}, size, {}};
                launch.faultLayer = false;
                measure(state, launch, true, 1.0);
            }, 2);
            registerProgramRow("pass_cost/still/edgeInk/" + where, [=](benchmark::State& state) {
                measure(state, {{benchTools().program}, taskset, {}, size, {}}, false, 1.0);
            }, 2);
            registerProgramRow("pass_cost/camera/edgeInk/" + where, [=](benchmark::State& state) {
                testCamera::CameraSettings camera;
                camera.width = size.width;
                camera.height = size.height;
                measure(state, {{benchTools().program}, taskset, {}, {}, camera}, false, 2.0);
            }, 2);
        }
}
