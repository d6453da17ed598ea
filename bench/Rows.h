#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// The section words of the command line, besides the library's own flags.
struct BenchOptions {
    bool quick = false; // one round of each program row, short counts: a check that every row runs
};
const BenchOptions& benchOptions();
void setBenchOptions(const BenchOptions& chosen);

// The full count, or a short one with --quick.
double countSeconds(double full);
// The full settling time before a count, or a short one with --quick.
double settleFor(double full);
// The program rows' repetitions: each a run of its own, interleaved with the other rows' runs.
int rounds(int full);

// A row measured in one run of a process per repetition: the time is the time counted, the
// figures are the row's counters.
using ProgramMeasurement = std::function<void(benchmark::State&)>;
void registerProgramRow(const std::string& name, const ProgramMeasurement& measure, int fullRounds);

// Puts the figures of one run into the row's counters.
void setCounters(benchmark::State& state, const std::vector<std::pair<std::string, double>>& figures);

// The rows of each part of the benchmark (their files).
void registerChainRows();
void registerProgramRows();
void registerPassCostRows();
void registerCameraRows();
void registerBackendRows();
void registerPipelineRows();
void registerProbeRows();
// The checks made before anything is timed; they throw on a fault and add what they found to the
// run's context.
void checkChainResults();
// The device and filters the in-process rows share, released before the benchmark ends.
void releaseChainRows();
