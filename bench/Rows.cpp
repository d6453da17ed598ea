/*
 * Holds the chosen options and shortens counts, settling times and repetitions by them. A row's
 * repetitions are fixed when it is registered, so setBenchOptions has to come before any
 * registration.
 */
#include "Rows.h"

#include <algorithm>

namespace {
BenchOptions chosenOptions;
}

void setBenchOptions(const BenchOptions& chosen)
{
    chosenOptions = chosen;
}

const BenchOptions& benchOptions()
{
    return chosenOptions;
}

double countSeconds(double full)
{
    return benchOptions().quick ? std::min(full, 0.25) : full;
}

double settleFor(double full)
{
    return benchOptions().quick ? std::min(full, 0.1) : full;
}

int rounds(int full)
{
    return benchOptions().quick ? 1 : full;
}

void registerProgramRow(const std::string& name, const ProgramMeasurement& measure, int fullRounds)
{
    // The row keeps its own copy of measure, as it runs after this function has returned. With
    // manual time, measure has to give its time through state.SetIterationTime.
    benchmark::RegisterBenchmark(name.c_str(), [measure](benchmark::State& state) {
        for (auto _ : state)
            measure(state);
    })->Iterations(1)->Repetitions(rounds(fullRounds))->UseManualTime()->Unit(benchmark::kMillisecond);
}

void setCounters(benchmark::State& state, const std::vector<std::pair<std::string, double>>& figures)
{
    for (const auto& [name, value] : figures)
        state.counters[name] = value;
}
