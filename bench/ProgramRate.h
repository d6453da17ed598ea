#pragma once

#include <filesystem>
#include <string>
#include <vector>

// One way of running the real program (or an instrumented copy of it) for the benchmark.
struct ProgramRun {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // extra "NAME=value" entries
    std::string cores;                    // a taskset list for the program and its X server; empty: all
};

// The real program's frame rate, counted from outside: the program runs on a still image of the
// chosen size under an Xvfb server of its own, with the OpenCL fault layer preloaded to log its
// kernel launches (three per pass of its frame loop), and is ended with SIGTERM afterwards. The
// CPU time of the program and of its X server over the counted passes comes from /proc.
struct ProgramRate {
    double passesPerSecond = 0;
    long passes = 0;
    double seconds = 0;
    double programCpuMsPerPass = 0;
    double serverCpuMsPerPass = 0;
};

// The kernel launches the fault layer has logged so far in log.
long launchesIn(const std::filesystem::path& log);

// Runs the program in a scratch folder that holds preview.png of width x height and a link to
// sourceFolder as src; counts over countSeconds after settleSeconds from its first launch.
// passLines, when given, gets the lines of the file passes.txt that the program wrote in its
// working directory (the instrumented copy's pass log).
// Ends the benchmark with a message if the program does not reach its frame loop.
ProgramRate measureProgramRate(const ProgramRun& run, const std::string& faultLayer,
                               const std::string& sourceFolder, int width, int height,
                               double settleSeconds, double countSeconds,
                               std::vector<std::string>* passLines = nullptr);
