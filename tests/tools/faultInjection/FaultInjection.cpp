/*
 * Builds the environment that sets up the fault library for a program, and reads back the log of
 * calls. The same log path has to go to environment and, after the run, to readLog; callsOf and
 * field then pick out calls and their values.
 */
#include "FaultInjection.h"

#include "Preload.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace faultInjection {

std::vector<std::string> environment(const std::optional<Fault>& fault,
                                     const std::filesystem::path& logFile)
{
    std::vector<std::string> entries{preloadEntryWith(OPENCL_FAULTS_LIBRARY)};
    if (fault) {
        entries.push_back("OPENCL_FAULT_CALL=" + fault->call);
        entries.push_back("OPENCL_FAULT_AT=" + fault->at);
        entries.push_back("OPENCL_FAULT_STATUS=" + std::to_string(fault->status));
    } else {
        // Without a fault the same three names are still listed, with empty values, so the list
        // has the same five entries either way.
        for (const char* name : {"OPENCL_FAULT_CALL=", "OPENCL_FAULT_AT=", "OPENCL_FAULT_STATUS="})
            entries.push_back(name);
    }
    entries.push_back("OPENCL_FAULT_LOG=" + logFile.string());
    return entries;
}

// The reference points into this call's own fields, so it must not outlive the call.
const std::string& LoggedCall::field(const std::string& name) const
{
    const auto found = fields.find(name);
    if (found == fields.end())
        throw std::runtime_error(entryPoint + " has no field " + name);
    return found->second;
}

// Each line becomes one call: its first word is the entry point, the rest are fields. A log file
// that cannot be opened gives an empty result, not an error.
std::vector<LoggedCall> readLog(const std::filesystem::path& logFile)
{
    std::vector<LoggedCall> log;
    std::ifstream in(logFile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        LoggedCall call;
        words >> call.entryPoint;
        for (std::string word; words >> word;) {
            // Only the first equals sign splits, so "a=b=c" stores "b=c" under "a". A word without
            // one becomes a field with an empty value, and a repeated name keeps the last value.
            const std::size_t equals = word.find('=');
            call.fields[word.substr(0, equals)] =
                equals == std::string::npos ? "" : word.substr(equals + 1);
        }
        log.push_back(call);
    }
    return log;
}

std::vector<LoggedCall> callsOf(const std::vector<LoggedCall>& log, const std::string& entryPoint)
{
    std::vector<LoggedCall> calls;
    std::copy_if(log.begin(), log.end(), std::back_inserter(calls),
                 [&](const LoggedCall& call) { return call.entryPoint == entryPoint; });
    return calls;
}

} // namespace faultInjection
