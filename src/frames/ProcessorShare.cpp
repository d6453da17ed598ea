#include "ProcessorShare.h"

#include <opencv2/core/utility.hpp>

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr std::uint64_t pixelsPerProcessor = 1000000;

std::vector<int> processorsGiven()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> processors;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor)
        if (CPU_ISSET(processor, &set))
            processors.push_back(processor);
    return processors;
}

// Threads made later inherit the set from the thread that makes them.
void keepEveryThreadTo(const std::vector<int>& processors)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int processor : processors)
        CPU_SET(processor, &set);
    std::error_code unreadable;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", unreadable)) {
        const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
        // A thread that has ended meanwhile has no processors to keep to.
        sched_setaffinity(thread, sizeof set, &set);
    }
}

// The number of the process's threads, from /proc/self/stat (its 20th field); 0 where unreadable.
long threadCount()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t commandEnd = line.rfind(')');
    if (commandEnd == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(commandEnd + 1));
    std::string field;
    for (int skipped = 0; skipped < 17 && fields >> field; ++skipped) {
    }
    long threads = 0;
    fields >> threads;
    return threads;
}

std::size_t processorsNeeded(std::uint64_t pixels)
{
    return static_cast<std::size_t>(std::max<std::uint64_t>(2, (pixels + pixelsPerProcessor / 2) / pixelsPerProcessor));
}

} // namespace

ProcessorShare::ProcessorShare() : given(processorsGiven()) {}

void ProcessorShare::fitTo(std::uint64_t pixels)
{
    const std::size_t needed = processorsNeeded(pixels);
    const std::size_t count = std::min(needed, given.size());
    if (count == 0)
        return;
    if (openCvThreads == 0)
        openCvThreads = cv::getNumThreads(); // before it is first set, and before any thread is moved
    if (count != current) {
        current = count;
        kept = chooseProcessors(count);
        keepThreads();
    } else if (threadCount() != threadsWhenKept) {
        // OpenCV's pool (TBB) starts its workers on the processors the process had when the pool
        // was set up, not on those of the thread that starts them, whenever its work asks for
        // more of them: such a worker is kept on the next pass.
        keepThreads();
    }
    // OpenCV's calls in a pass (the camera frame's conversion, the windows') are short beside the
    // chain. Where the frames have every processor they need, the loop's thread and one fewer of
    // the pool's make them, so that on two processors no pool thread spins after each; where they
    // have fewer, the pool takes them all, as it would by itself.
    const int wanted = static_cast<int>(needed > count ? count : count - 1);
    const int poolThreads = std::max(1, std::min(wanted, openCvThreads));
    if (poolThreads != currentPoolThreads) {
        currentPoolThreads = poolThreads;
        cv::setNumThreads(poolThreads);
    }
}

void ProcessorShare::keepThreads()
{
    // Counted first: a thread started while the threads are moved shows on the next pass.
    threadsWhenKept = threadCount();
    keepEveryThreadTo(kept);
}

std::vector<int> ProcessorShare::chooseProcessors(std::size_t count) const
{
    const auto running = std::find(given.begin(), given.end(), sched_getcpu());
    const std::size_t first = running == given.end() ? 0 : static_cast<std::size_t>(running - given.begin());
    std::vector<int> chosen;
    for (std::size_t i = 0; i < count; ++i)
        chosen.push_back(given[(first + i) % given.size()]);
    return chosen;
}
