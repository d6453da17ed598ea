#pragma once

#include "ChainBenchmark.h"
#include "FrameSizes.h"
#include "ProgramRate.h"

#include <string>
#include <utility>
#include <vector>

// The real program on a still image under an X server of its own, at every frame size, on all
// cores, on 2 and beside 4 busy processes, with the split of its pass measured inside an
// instrumented copy (edgeInkCopy timed).
// The program's rows at one size on one set of cores.
struct ProgramFigures {
    FrameSize size;
    std::string cores; // a taskset list; empty for all
    int busyProcessors; // other processes keeping processors busy meanwhile
    std::vector<std::pair<std::string, ProgramRate>> rows;
    ProgramRate timed;
    PassSplit split;
};

// comparedPrograms: further builds of the program (an earlier version, say) measured beside it.
std::vector<ProgramFigures> measureProgram(bool quick, const std::vector<std::string>& comparedPrograms);
void printProgram(const std::vector<ProgramFigures>& all);
