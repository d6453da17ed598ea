#include "ProcessorShare.h"

#include <opencv2/core/utility.hpp>

#include <sched.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

constexpr std::uint64_t pixelsPerProcessorWithCamera = 1000000;
constexpr std::uint64_t pixelsPerProcessorForStillPicture = 700000;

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

bool pinnedToOneProcessor(pid_t thread)
{
    cpu_set_t set;
    return sched_getaffinity(thread, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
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
        if (processors.size() > 1 && pinnedToOneProcessor(thread))
            continue;
        // A thread that has ended meanwhile has no processors to keep to.
        sched_setaffinity(thread, sizeof set, &set);
    }
}

// The number of the process's threads; 0 where unknown. Read on every pass, so from the task
// folder's link count (two of its own and one for each thread's folder), which the kernel counts
// without looking at the threads, not from /proc/self/stat, whose times it sums over them all.
long threadCount()
{
    struct stat taskFolder {};
    if (stat("/proc/self/task", &taskFolder) != 0 || taskFolder.st_nlink < 3)
        return 0;
    return static_cast<long>(taskFolder.st_nlink) - 2;
}

std::size_t processorsNeeded(const PassNeeds& needs)
{
    const std::uint64_t perProcessor =
        needs.pacedByCamera ? pixelsPerProcessorWithCamera : pixelsPerProcessorForStillPicture;
    return static_cast<std::size_t>(std::max<std::uint64_t>(2, (needs.pixels + perProcessor / 2) / perProcessor));
}

} // namespace

Share shareFor(const PassNeeds& needs)
{
    const std::size_t needed = processorsNeeded(needs);
    const std::size_t count = std::min(needed, needs.processorsGiven);
    const int wanted = static_cast<int>(needed > count ? count : count - 1);
    return {count, std::max(1, std::min(wanted, needs.openCvThreads))};
}

ProcessorShare::ProcessorShare() : given(processorsGiven()) {}

void ProcessorShare::fitTo(std::uint64_t pixels, bool pacedByCamera)
{
    if (given.empty())
        return;
    if (openCvThreads == 0)
        openCvThreads = cv::getNumThreads(); // before it is first set, and before any thread is moved
    const Share share = shareFor({pixels, pacedByCamera, given.size(), openCvThreads});
    if (share.processors != current) {
        current = share.processors;
        kept = chooseProcessors(current);
        keepThreads();
    } else if (threadCount() != threadsWhenKept) {
        // OpenCV's pool (TBB) starts its workers on the processors the process had when the pool
        // was set up, not on those of the thread that starts them, whenever its work asks for
        // more of them: such a worker is kept on the next pass.
        keepThreads();
    }
    if (share.poolThreads != currentPoolThreads) {
        currentPoolThreads = share.poolThreads;
        cv::setNumThreads(share.poolThreads);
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
