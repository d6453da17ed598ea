// What a live camera costs, build beside build.
#include "CameraRate.h"

#include "BackgroundLoad.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

// One way of sharing the machine: which cores the program may use and how many spinning processes
// compete with it.
struct CostCondition {
    std::string cores; // a taskset list; empty: all
    int busyProcessors;
    std::string name;
};

// The builds' rows at one size under one condition, the builds interleaved over the rounds; the
// cores each build used.
std::vector<double> printCostRows(const std::vector<std::pair<std::string, CameraTools>>& builds, int width,
                                  int height, const CostCondition& condition, double seconds, int rounds)
{
    // Lives as long as this call, so the spinning processes are there for every run of the
    // condition and gone before the next condition starts.
    const BackgroundLoad load(condition.busyProcessors);
    std::vector<CameraFigures> sums(builds.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < builds.size(); ++k) {
            // Shifts the starting build by one each round, so that no build always runs first:
            // with three builds, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
            const std::size_t i = (k + round) % builds.size();
            CameraCondition camera;
            camera.width = width;
            camera.height = height;
            camera.cores = condition.cores;
            camera.seconds = seconds;
            const CameraFigures f = measureCameraRate(builds[i].second, camera);
            // The per-pass times are multiplied back into total milliseconds here and divided by
            // all passes below, which weights each round by its passes: 100 passes at 10 ms and 50
            // at 16 ms give 1800 / 150 = 12 ms, not 13. The rate is a plain mean over the rounds.
            sums[i].passes += f.passes;
            sums[i].passesPerSecond += f.passesPerSecond / rounds;
            sums[i].programCpuMsPerPass += f.programCpuMsPerPass * f.passes;
            sums[i].mainThreadCpuMsPerPass += f.mainThreadCpuMsPerPass * f.passes;
            sums[i].serverCpuMsPerPass += f.serverCpuMsPerPass * f.passes;
        }
    std::vector<double> coresUsed;
    for (std::size_t i = 0; i < builds.size(); ++i) {
        const CameraFigures& f = sums[i];
        // A build that made no pass is divided by 1 instead of 0.
        const double passes = static_cast<double>(std::max(f.passes, 1L));
        const double cpuPerPass = f.programCpuMsPerPass / passes;
        // Milliseconds per pass times passes per second is CPU milliseconds per second, and 1000
        // of those are one core: 20 ms at 30 passes/s is 0.6 cores.
        coresUsed.push_back(cpuPerPass * f.passesPerSecond / 1000);
        std::printf("%-10s %-11s %-44s %9.1f %11.3f %12.3f %12.2f %11.2f\n",
                    (std::to_string(width) + "x" + std::to_string(height)).c_str(), condition.name.c_str(),
                    builds[i].first.c_str(), f.passesPerSecond, coresUsed.back(),
                    f.mainThreadCpuMsPerPass / passes * f.passesPerSecond / 1000, cpuPerPass,
                    f.serverCpuMsPerPass / passes);
        std::fflush(stdout);
    }
    return coresUsed;
}

} // namespace

void printCameraCostSection(const std::vector<std::pair<std::string, CameraTools>>& builds, bool quick)
{
    const double seconds = quick ? 3 : 8;
    const int rounds = quick ? 1 : 2;
    std::printf("== what a live camera costs: YUYV at 30 fps, each build in turn, order rotated every round, "
                "%d rounds\n   of %.0f s summed; cores used: the program's CPU seconds per second (all its "
                "threads), from /proc;\n   0,1: the program and its X server under taskset -c 0,1; +4 busy: "
                "4 other processes spinning ==\n", rounds, seconds);
    std::printf("%-10s %-11s %-44s %9s %11s %12s %12s %11s\n", "size", "cores", "program", "passes/s",
                "cores used", "main thread", "CPU ms/pass", "X ms/pass");
    const std::vector<std::pair<int, int>> sizes{{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    // The ratio printed below indexes this list: entry 0 must stay all cores and entry 1 the two
    // cores, both without background load.
    const std::vector<CostCondition> conditions{{"", 0, "all"}, {"0,1", 0, "0,1"}, {"", 4, "all+4 busy"}};
    for (const auto& [width, height] : sizes) {
        std::vector<std::vector<double>> coresUsed;
        for (const CostCondition& condition : conditions)
            coresUsed.push_back(printCostRows(builds, width, height, condition, seconds, rounds));
        // Above 1 the build spends more CPU time per second when it has all cores than when held
        // to two: 0.9 against 0.6 cores prints 1.50.
        for (std::size_t i = 0; i < builds.size(); ++i)
            std::printf("%-10s %-11s %-44s   cores used, all / 2: %.2f\n", "", "", builds[i].first.c_str(),
                        coresUsed[0][i] / coresUsed[1][i]);
    }
    std::printf("\n");
}
