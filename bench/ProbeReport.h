#pragma once

#include "ChildProcess.h"

#include <string>

// What a probe child of the benchmark reported on its standard output, without the line feeds at
// its end; empty when it failed (ended other than with status 0, or reported nothing).
inline std::string probeReport(const ProcessResult& result)
{
    if (!result.exited || result.exitStatus != 0)
        return {};
    std::string text = result.standardOutput;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}
