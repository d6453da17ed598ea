#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The test side of the OpenCL fault layer (OpenClFaults.cpp): the environment that loads it into
// a child process, and the call log it writes.
namespace faultInjection {

struct Fault {
    std::string call; // the entry point, e.g. "clCreateBuffer"
    std::string at; // "N": its N-th call fails; "N+": that one and every later one; several of
                    // these separated by commas
    long status;
};

// Environment entries for ChildProcess: the layer preloaded, the fault (or none) and the log
// file (or none).
std::vector<std::string> environment(const std::optional<Fault>& fault,
                                     const std::filesystem::path& logFile = {});

struct LoggedCall {
    std::string entryPoint;
    std::map<std::string, std::string> fields;

    // The value of a field; throws when the line has none.
    const std::string& field(const std::string& name) const;
};

std::vector<LoggedCall> readLog(const std::filesystem::path& logFile);

// The logged calls of one entry point, in order.
std::vector<LoggedCall> callsOf(const std::vector<LoggedCall>& log, const std::string& entryPoint);

} // namespace faultInjection
