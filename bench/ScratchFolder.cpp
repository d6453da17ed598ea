/*
 * Makes a uniquely named folder and removes it again with its object.
 */
#include "ScratchFolder.h"

#include <cstdio>
#include <cstdlib>

ScratchFolder::ScratchFolder(const std::string& prefix)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in pattern, so the buffer must be writable.
    if (!mkdtemp(pattern.data())) {
        std::fflush(stdout);
        std::fprintf(stderr, "benchmark: no scratch folder\n");
        std::exit(EXIT_FAILURE);
    }
    folder = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::filesystem::remove_all(folder);
}
