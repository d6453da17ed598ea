/*
 * Reads the state, parent, start time, CPU time and allowed processors of processes and threads
 * from the text files under Linux's /proc. Nothing is kept between calls: each one opens the files
 * again and gives a snapshot that may be out of date by the time it returns. A process that has
 * gone meanwhile is an ordinary result, seen as an empty line and passed on as zero, no status or
 * a missing entry. childrenOf and stillRunning are built on processStatus, and the start time it
 * reads identifies a process across two readings.
 */
#include "ProcessStatus.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A stat line of /proc; empty once its process has gone, even between opening the file and
// reading it (the read fails, and the stream library throws for a failed read).
std::string statLineOf(const std::string& path)
{
    try {
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    } catch (const std::ios_base::failure&) {
        return {};
    }
}

std::string statLine(pid_t id)
{
    return statLineOf("/proc/" + std::to_string(id) + "/stat");
}

// utime and stime (fields 14 and 15 of the line) in ms.
double cpuMillisecondsIn(const std::string& line)
{
    // The name may itself hold a closing bracket, so the last one ends it; what follows starts at
    // field 3.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string skipped;
    // Passes over fields 3 to 13, so that the next read is field 14.
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    unsigned long long userTicks = 0, systemTicks = 0;
    if (!(fields >> userTicks >> systemTicks))
        return 0;
    // At 100 ticks a second, 250 ticks make 2500 ms.
    return 1000.0 * static_cast<double>(userTicks + systemTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

double cpuMillisecondsOf(pid_t process)
{
    return cpuMillisecondsIn(statLine(process));
}

double threadCpuMillisecondsOf(pid_t process, pid_t thread)
{
    return cpuMillisecondsIn(statLineOf("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/stat"));
}

std::optional<ProcessStatus> processStatus(pid_t id)
{
    const std::string line = statLine(id);
    // "id (name) state parent ..., start time as field 22"; the name may hold spaces and brackets.
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    ProcessStatus status;
    status.id = id;
    fields >> status.state >> status.parent;
    std::string skipped;
    // Fields 3 and 4 are read above; this passes over 5 to 21, which leaves field 22 next.
    for (int field = 5; field < 22; ++field)
        fields >> skipped;
    fields >> status.startTime;
    // One failed read makes all later ones fail, so this single check covers every field.
    if (!fields)
        return std::nullopt;
    return status;
}

std::vector<ProcessStatus> childrenOf(pid_t parent)
{
    std::vector<ProcessStatus> children;
    std::error_code ignored;
    // If /proc cannot be opened, the loop has no entries and the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        // Only names made of digits are processes; the check also keeps std::stoi from throwing on
        // names such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::optional<ProcessStatus> status = processStatus(std::stoi(name));
        if (status && status->parent == parent)
            children.push_back(*status);
    }
    return children;
}

bool stillRunning(const ProcessStatus& status)
{
    const std::optional<ProcessStatus> now = processStatus(status.id);
    return now && now->startTime == status.startTime && now->state != 'Z';
}

std::vector<std::string> threadProcessorLists(pid_t process)
{
    std::vector<std::string> lists;
    const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator(tasks, gone)) {
        std::ifstream status(task.path() / "status");
        // The label is 18 characters long, so the search starts just after its colon and skips the
        // tab. A thread that has ended has no file to open and adds no list.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Cpus_allowed_list:", 0) == 0)
                lists.push_back(line.substr(line.find_first_not_of(" \t", 18)));
    }
    return lists;
}

// Takes comma-separated numbers and ranges with both ends included: "0-2,5" gives 0, 1, 2 and 5.
// An empty list gives an empty set, and text that is not a number makes std::stoi throw.
std::set<int> processorsIn(const std::string& list)
{
    std::set<int> processors;
    std::istringstream ranges(list);
    for (std::string range; std::getline(ranges, range, ',');) {
        const std::size_t dash = range.find('-');
        const int first = std::stoi(range.substr(0, dash));
        const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
        for (int processor = first; processor <= last; ++processor)
            processors.insert(processor);
    }
    return processors;
}
