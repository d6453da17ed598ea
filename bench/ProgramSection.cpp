/*
 * Measures the program at each frame size under three conditions of cores and background load, and
 * prints the figures as two tables. measureProgram fills one ProgramFigures per size and
 * condition: the rows compare settings and builds over one or more rounds, and the instrumented
 * copy adds the split of a pass where no load runs. splitOf and combined reduce the raw results to
 * what printProgram shows. Without OPENCL_FAULTS_LIBRARY there is no launch log to count from, so
 * nothing is measured and the list comes back empty.
 */
#include "ProgramSection.h"

#include "BackgroundLoad.h"
#include "Timing.h"

#include <cstdio>
#include <sstream>

namespace {

// Gives "all", "0,1" or, with 4 busy processes on all cores, "all+4 busy".
std::string coresName(const ProgramFigures& f)
{
    const std::string cores = f.cores.empty() ? "all" : f.cores;
    return f.busyProcessors == 0 ? cores : cores + "+" + std::to_string(f.busyProcessors) + " busy";
}

#ifdef OPENCL_FAULTS_LIBRARY
// The medians of the instrumented copy's pass lines ("<poll> <chain> <windows>"), over the last
// passes lines (the counted ones).
PassSplit splitOf(const std::vector<std::string>& lines, long passes)
{
    std::vector<double> poll, chain, show;
    // The copy logs from its first pass, so the lines from the settling time stand at the front:
    // 500 lines for 300 counted passes start at index 200. The comparison keeps the unsigned
    // subtraction from wrapping when there are fewer lines than passes.
    const std::size_t first = lines.size() > static_cast<std::size_t>(passes) ? lines.size() - passes : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::istringstream fields(lines[i]);
        double p = 0, c = 0, w = 0;
        // A line without three numbers is left out of all three lists, so they stay equally long.
        if (fields >> p >> c >> w) {
            poll.push_back(p);
            chain.push_back(c);
            show.push_back(w);
        }
    }
    // Each median is taken on its own and may come from a different pass, so their sum in the
    // table need not be the median of whole passes.
    return PassSplit{median(poll), median(chain), median(show)};
}

// Adds two runs' counts: the rate over both, the CPU time per pass over both.
ProgramRate combined(const ProgramRate& a, const ProgramRate& b)
{
    ProgramRate sum;
    sum.passes = a.passes + b.passes;
    sum.seconds = a.seconds + b.seconds;
    sum.passesPerSecond = sum.passes / sum.seconds;
    // Weighted by passes: 100 passes at 2 ms and 300 at 4 ms give 1400 / 400 = 3.5 ms, where a
    // plain mean would give 3.
    sum.programCpuMsPerPass = (a.programCpuMsPerPass * a.passes + b.programCpuMsPerPass * b.passes) / sum.passes;
    sum.serverCpuMsPerPass = (a.serverCpuMsPerPass * a.passes + b.serverCpuMsPerPass * b.passes) / sum.passes;
    return sum;
}
#endif

} // namespace

void printProgram(const std::vector<ProgramFigures>& all)
{
    std::printf("== the real program: edgeInk on a still image, under an Xvfb server of its own ==\n");
    std::printf("passes counted from its kernel launches (3 per pass) in the fault layer's log; CPU "
                "time of the program\nand of its X server from /proc over the counted passes; on "
                "2 cores both run under taskset -c 0,1;\n\"+4 busy\": with 4 other processes spinning meanwhile, as on a desktop with other work;\nthe rows of one size and cores run one "
                "after another in an order rotated every round, figures summed over the rounds\n");
    std::printf("%-11s %-12s %-52s %9s %9s %12s %9s\n", "size", "cores", "program", "passes/s",
                "ms/pass", "CPU ms/pass", "X ms/pass");
    for (const ProgramFigures& f : all)
        for (const auto& [name, rate] : f.rows)
            std::printf("%-11s %-12s %-52s %9.1f %9.2f %12.2f %9.2f\n",
                        sizeName(f.size.width, f.size.height).c_str(), coresName(f).c_str(),
                        name.c_str(), rate.passesPerSecond, 1000.0 / rate.passesPerSecond,
                        rate.programCpuMsPerPass, rate.serverCpuMsPerPass);
    std::printf("\n== one pass of the program, measured inside it (edgeInkCopy timed: the same program "
                "with a display\nthat times each pass), medians over the counted passes, ms ==\n");
    std::printf("%-11s %-12s %9s %9s | %14s %8s %13s %8s\n", "size", "cores", "passes/s", "ms/pass",
                "poll (10 ms)", "chain", "four windows", "sum");
    // Conditions with busy processes have no timed run; their timed and split figures are still at
    // their defaults.
    for (const ProgramFigures& f : all)
        if (f.busyProcessors == 0)
            std::printf("%-11s %-12s %9.1f %9.2f | %14.3f %8.3f %13.3f %8.3f\n",
                    sizeName(f.size.width, f.size.height).c_str(), coresName(f).c_str(),
                    f.timed.passesPerSecond, 1000.0 / f.timed.passesPerSecond, f.split.poll,
                    f.split.chain, f.split.show, f.split.poll + f.split.chain + f.split.show);
    std::printf("\n");
}

std::vector<ProgramFigures> measureProgram(bool quick, const std::vector<std::string>& comparedPrograms)
{
    std::vector<ProgramFigures> all;
#ifdef OPENCL_FAULTS_LIBRARY
    // A full measurement counts each row for two rounds of 3 seconds, a quick one for a single
    // round of 1.5.
    const double settle = 1.0, count = quick ? 1.5 : 3.0;
    const int rounds = quick ? 1 : 2;
    struct Condition {
        std::string cores;
        int busyProcessors;
    };
    const std::vector<Condition> conditions{{"", 0}, {"0,1", 0}, {"", 4}};
    for (const FrameSize size : frameSizes) {
        for (const Condition& condition : conditions) {
            const std::string& cores = condition.cores;
            std::vector<std::pair<std::string, ProgramRun>> rows{
                {"edgeInk", {EDGEINK_PROGRAM, {}, {}, cores}},
                {"edgeInk, the user's POCL_AFFINITY=1 (workers pinned)",
                 {EDGEINK_PROGRAM, {}, {"POCL_AFFINITY=1"}, cores}},
                {"edgeInk, the user's POCL_MAX_PTHREAD_COUNT=10",
                 {EDGEINK_PROGRAM, {}, {"POCL_MAX_PTHREAD_COUNT=10"}, cores}},
                {"edgeInk, the user's POCL_MAX_PTHREAD_COUNT=4",
                 {EDGEINK_PROGRAM, {}, {"POCL_MAX_PTHREAD_COUNT=4"}, cores}}};
            // The path of a compared build is also its name in the table.
            for (const std::string& other : comparedPrograms)
                rows.push_back({other, {other, {}, {}, cores}});
            // Lives to the end of this condition's turn, so it spans all the row measurements and
            // is gone before the next condition starts.
            const BackgroundLoad load(condition.busyProcessors);
            ProgramFigures figures{size, cores, condition.busyProcessors, {}, {}, {}};
            // The rows are entered first, in table order, so that index i means the same program
            // in both lists whatever order the runs take.
            for (const auto& row : rows)
                figures.rows.emplace_back(row.first, ProgramRate{});
            for (int round = 0; round < rounds; ++round)
                for (std::size_t k = 0; k < rows.size(); ++k) {
                    // Round 0 runs rows 0, 1, 2, 3 and round 1 runs 1, 2, 3, 0, so a row does not
                    // keep its place and a slow drift of the machine is spread over them.
                    const std::size_t i = (k + round) % rows.size();
                    const ProgramRate rate = measureProgramRate(rows[i].second, OPENCL_FAULTS_LIBRARY, "src",
                                                                size.width, size.height, settle, count);
                    // The first round replaces the empty placeholder; later rounds are added to
                    // it.
                    figures.rows[i].second = round == 0 ? rate : combined(figures.rows[i].second, rate);
                }
            if (condition.busyProcessors == 0) {
                std::vector<std::string> passLines;
                // Run once, outside the rounds. The name passes.txt has to match the one
                // measureProgramRate reads back from the scratch folder, where the copy is
                // started.
                figures.timed = measureProgramRate({EDGEINK_PROGRAM_COPY, {"timed", "passes.txt"}, {}, cores},
                                                   OPENCL_FAULTS_LIBRARY, "src", size.width, size.height,
                                                   settle, count, &passLines);
                figures.split = splitOf(passLines, figures.timed.passes);
            }
            all.push_back(figures);
        }
    }
#else
    (void)quick;
    (void)comparedPrograms;
    std::printf("== the real program: not measured (this build has no OpenCL fault layer) ==\n\n");
#endif
    return all;
}
