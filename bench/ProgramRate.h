#pragma once

#include <string>

// The real program's frame rate, counted from outside: the program runs on a still image of the
// chosen size under the current display, with the OpenCL fault layer preloaded to log its
// kernel launches (three per pass of its frame loop), and is ended with SIGTERM afterwards.
struct ProgramRate {
    double passesPerSecond = 0;
    long passes = 0;
    double seconds = 0;
};

// Runs program in a scratch folder that holds preview.png of width x height and a link to
// sourceFolder as src; counts over countSeconds after settleSeconds from its first launch.
// Ends the benchmark with a message if the program does not reach its frame loop.
ProgramRate measureProgramRate(const std::string& program, const std::string& faultLayer,
                               const std::string& sourceFolder, int width, int height,
                               double settleSeconds, double countSeconds);
