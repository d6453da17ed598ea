// The benchmark's probe children: pipelineProbe startup | memory FIRST TOTAL | wake UNITS SECONDS
// (Probes.h). The benchmark starts them; they are not for the user.
#include "Probes.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    try {
        const std::string probe = argc > 1 ? argv[1] : "";
        if (probe == "startup" && argc == 2)
            return runStartupProbe();
        if (probe == "memory" && argc == 4)
            return runMemoryProbe(std::stoi(argv[2]), std::stoi(argv[3]));
        if (probe == "wake" && argc == 4)
            return runWakeProbe(std::stoi(argv[2]), std::stod(argv[3]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pipelineProbe: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: pipelineProbe startup | memory FIRST TOTAL | wake UNITS SECONDS\n");
    return 2;
}
