// The rows measured in probe children (pipelineProbe): start-up to the first result with PoCL's
// kernel cache cold and warm; resident memory of the chain over a long run; what PoCL's workers
// cost for a live camera's OpenCL commands, on the whole device, on sub-devices, with fewer
// workers and on 2 processors.
#include "ChildProcess.h"
#include "ProgramUnderX.h"
#include "Rows.h"

#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// What a probe child printed, without the line feeds at its end; throws when it failed.
std::string reportOf(const ProcessResult& result, const std::string& probe)
{
    if (!result.exited || result.exitStatus != 0 || result.standardOutput.empty())
        throw std::runtime_error("the " + probe + " probe failed (run the benchmark from the repository root): " +
                                 result.standardError);
    std::string text = result.standardOutput;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Process start to the child's "ready" line, which it prints once it has its first result.
void measureStartup(benchmark::State& state, const std::string& cacheFolder)
{
    const double start = nowMs();
    ChildProcess probe({benchTools().probe, "startup"}, std::filesystem::current_path(),
                       {"POCL_CACHE_DIR=" + cacheFolder});
    while (probe.standardOutputSoFar().empty() && probe.running())
        sleepFor(0.001);
    const double milliseconds = nowMs() - start;
    state.SetLabel(reportOf(probe.wait(std::chrono::minutes(5)), "start-up"));
    state.SetIterationTime(milliseconds / 1000);
}

void registerStartupRows()
{
    registerProgramRow("startup/cold_cache/640x480", [](benchmark::State& state) {
        const ScratchDirectory cache;
        measureStartup(state, cache.path().string());
    }, 3);
    // One cache for every warm run, filled by a first run outside the clock.
    auto warm = std::make_shared<std::unique_ptr<ScratchDirectory>>();
    registerProgramRow("startup/warm_cache/640x480", [warm](benchmark::State& state) {
        if (!*warm) {
            *warm = std::make_unique<ScratchDirectory>();
            reportOf(runToEnd({benchTools().probe, "startup"}, std::filesystem::current_path(),
                              {"POCL_CACHE_DIR=" + (*warm)->path().string()}, std::chrono::minutes(5)),
                     "start-up");
        }
        measureStartup(state, (*warm)->path().string());
    }, 9);
}

void registerMemoryRow()
{
    registerProgramRow("memory/1920x1080", [](benchmark::State& state) {
        const int first = 100, total = benchOptions().quick ? 200 : 10000;
        const double start = nowMs();
        std::istringstream report(reportOf(runToEnd({benchTools().probe, "memory", std::to_string(first),
                                                     std::to_string(total)},
                                                    std::filesystem::current_path(), {}, std::chrono::hours(1)),
                                           "memory"));
        std::string word;
        double afterFirst = 0, afterTotal = 0;
        report >> word >> afterFirst >> afterTotal;
        state.SetIterationTime((nowMs() - start) / 1000);
        setCounters(state, {{"frames_first", first}, {"kib_after_first", afterFirst}, {"frames_total", total},
                            {"kib_after_total", afterTotal}, {"kib_grown", afterTotal - afterFirst}});
    }, 1);
}

void registerWakeRows()
{
    struct Row {
        std::string name;
        std::string units;
        std::string cores;
        std::vector<std::string> environment;
    };
    const std::vector<Row> rows{
        {"whole_device", "0", "", {}},
        {"sub_device_2_units", "2", "", {}},
        {"sub_device_1_unit", "1", "", {}},
        {"pocl_threads_1", "0", "", {"POCL_MAX_PTHREAD_COUNT=1"}},
        {"pocl_threads_2", "0", "", {"POCL_MAX_PTHREAD_COUNT=2"}},
        {"pocl_threads_4", "0", "", {"POCL_MAX_PTHREAD_COUNT=4"}},
        {"pocl_threads_8", "0", "", {"POCL_MAX_PTHREAD_COUNT=8"}},
        {"whole_device_2cores", "0", "0,1", {}},
    };
    for (const Row& row : rows)
        registerProgramRow("wake/" + row.name + "/640x480", [row](benchmark::State& state) {
            const double seconds = countSeconds(5);
            const std::vector<std::string> command{benchTools().probe, "wake", row.units, std::to_string(seconds)};
            const std::string report = reportOf(runToEnd(onProcessors(row.cores, command),
                                                         std::filesystem::current_path(), row.environment),
                                                "wake");
            state.SetIterationTime(seconds);
            setCounters(state, {{"cores_used", std::stod(report)}});
        }, 1);
}

} // namespace

void registerProbeRows()
{
    registerStartupRows();
    registerMemoryRow();
    registerWakeRows();
}
