#include "ProcessorShare.h"

#include <opencv2/core/utility.hpp>

#include <sched.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
        keepEveryThreadTo(chooseProcessors(count));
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

std::vector<int> ProcessorShare::chooseProcessors(std::size_t count) const
{
    const auto running = std::find(given.begin(), given.end(), sched_getcpu());
    const std::size_t first = running == given.end() ? 0 : static_cast<std::size_t>(running - given.begin());
    std::vector<int> chosen;
    for (std::size_t i = 0; i < count; ++i)
        chosen.push_back(given[(first + i) % given.size()]);
    return chosen;
}
