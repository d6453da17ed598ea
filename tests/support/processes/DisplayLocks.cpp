/*
 * Finds the X displays that given processes took, by the lock files in /tmp, and derives a
 * display's socket path from its lock's name.
 */
#include "DisplayLocks.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

namespace {

const std::string lockPrefix = ".X";
const std::string lockSuffix = "-lock";

// The display number in a lock file's name (".X12-lock"); empty for another name.
std::string displayOfLock(const std::string& name)
{
    if (name.size() <= lockPrefix.size() + lockSuffix.size() || name.compare(0, lockPrefix.size(), lockPrefix) != 0 ||
        name.compare(name.size() - lockSuffix.size(), lockSuffix.size(), lockSuffix) != 0)
        return {};
    // ".X12-lock" has 9 characters; less 2 before and 5 after leaves "12". The size test above
    // refuses ".X-lock", whose empty number all_of would accept.
    const std::string number = name.substr(lockPrefix.size(), name.size() - lockPrefix.size() - lockSuffix.size());
    return std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); }) ? number : "";
}

} // namespace

std::vector<std::filesystem::path> displayLocksOf(const std::set<pid_t>& processes)
{
    std::vector<std::filesystem::path> locks;
    std::error_code unreadable;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", unreadable)) {
        pid_t owner = 0;
        // The name is checked first, so that no other file is opened; a lock without a readable
        // number is passed over.
        if (!displayOfLock(entry.path().filename().string()).empty() && std::ifstream(entry.path()) >> owner &&
            processes.count(owner) > 0)
            locks.push_back(entry.path());
    }
    return locks;
}

std::filesystem::path displaySocketOf(const std::filesystem::path& lock)
{
    return std::filesystem::path("/tmp/.X11-unix") / ("X" + displayOfLock(lock.filename().string()));
}
