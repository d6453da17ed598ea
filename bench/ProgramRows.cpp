// The real program on a still picture under an X server of its own, at every frame size, on all
// cores, on 2 and beside 4 busy processes, as it is and with the PoCL settings a user may make;
// and the split of its pass, measured inside an instrumented copy (edgeInkCopy timed).
#include "BackgroundLoad.h"
#include "ProgramUnderX.h"
#include "Rows.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double settleSeconds = 1.0;

// The conditions a row runs in: the processors given and other work beside.
struct Condition {
    std::string name;
    std::string cores;
    int busyProcessors;
};
const std::vector<Condition> conditions{{"all", "", 0}, {"2cores", "0,1", 0}, {"all+4busy", "", 4}};

struct Variant {
    std::string name;
    std::vector<std::string> environment;
};
const std::vector<Variant> variants{{"edgeInk", {}},
                                    {"pocl_affinity", {"POCL_AFFINITY=1"}},
                                    {"pocl_threads_10", {"POCL_MAX_PTHREAD_COUNT=10"}},
                                    {"pocl_threads_4", {"POCL_MAX_PTHREAD_COUNT=4"}}};

Counted countStill(ProgramUnderX& run, double seconds)
{
    // The first launch comes after the four windows are made.
    run.waitFor([&] { return run.launches() > 0; }, "reach its frame loop");
    sleepFor(settleFor(settleSeconds));
    return count(run, [&] { return passesOf(run); }, seconds);
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The medians of the instrumented copy's last passes lines ("<poll> <chain> <windows>").
std::vector<double> splitOf(const std::filesystem::path& passLog, long passes)
{
    std::vector<std::string> lines;
    std::ifstream in(passLog);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::vector<std::vector<double>> parts(3);
    for (std::size_t i = lines.size() - std::min<std::size_t>(lines.size(), passes); i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        double poll = 0, chain = 0, show = 0;
        if (fields >> poll >> chain >> show)
            for (const auto& [part, value] : {std::pair{0, poll}, {1, chain}, {2, show}})
                parts[part].push_back(value);
    }
    return {medianOf(parts[0]), medianOf(parts[1]), medianOf(parts[2])};
}

} // namespace

void registerProgramRows()
{
    for (const FrameSize size : frameSizes)
        for (const Condition& condition : conditions) {
            const std::string where = condition.name + "/" + sizeName(size.width, size.height);
            for (const Variant& variant : variants)
                registerProgramRow("program/" + variant.name + "/" + where, [=](benchmark::State& state) {
                    const BackgroundLoad load(condition.busyProcessors);
                    ProgramUnderX run({{benchTools().program}, condition.cores, variant.environment, size, {}});
                    const Counted counted = countStill(run, countSeconds(3));
                    state.SetIterationTime(counted.seconds());
                    setCounters(state, {{"passes_per_s", counted.perSecond()},
                                        {"cpu_ms_per_pass", counted.cpuMsPerPass()},
                                        {"x_ms_per_pass", counted.serverCpuMs / std::max(counted.passes, 1L)}});
                }, 2);
            if (condition.busyProcessors > 0)
                continue;
            registerProgramRow("program_split/" + where, [=](benchmark::State& state) {
                ProgramUnderX run({{benchTools().programCopy, "timed", "passes.txt"}, condition.cores, {}, size, {}});
                const Counted counted = countStill(run, countSeconds(3));
                run.end();
                const std::vector<double> split = splitOf(run.folder() / "passes.txt", counted.passes);
                state.SetIterationTime(counted.seconds());
                setCounters(state, {{"passes_per_s", counted.perSecond()}, {"poll_ms", split[0]},
                                    {"chain_ms", split[1]}, {"windows_ms", split[2]}});
            }, 1);
        }
}
