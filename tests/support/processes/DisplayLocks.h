#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <vector>

// The lock files of X displays (/tmp/.XN-lock) that name one of these processes as the one that
// took the display.
std::vector<std::filesystem::path> displayLocksOf(const std::set<pid_t>& processes);

// The socket of the display a lock file is for (/tmp/.X11-unix/XN).
std::filesystem::path displaySocketOf(const std::filesystem::path& lock);
