// The share of processors and of OpenCV's pool a camera's frames get, in this test process itself,
// on two of its processors: as a camera whose frame size changes meets a two-processor machine.
#include "ProcessorShare.h"
#include "ProcessStatus.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t pixelsAt640x480 = 640 * 480, pixelsAt3840x2160 = 3840 * 2160;

// The first two processors this process may use; false where it has fewer.
bool keepToTwoProcessors()
{
    cpu_set_t given;
    if (sched_getaffinity(0, sizeof given, &given) != 0 || CPU_COUNT(&given) < 2)
        return false;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int processor = 0, kept = 0; kept < 2; ++processor)
        if (CPU_ISSET(processor, &given)) {
            CPU_SET(processor, &two);
            ++kept;
        }
    return sched_setaffinity(0, sizeof two, &two) == 0;
}

int processorsKept()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The share each kind of pass gets, from the facts alone: a camera's frames one processor per
// megapixel, a still picture, which nothing paces, one per 0.7 megapixels; never fewer than two nor
// more than given; OpenCV's pool one thread fewer than the processors where the pass has all it
// needs, all of them where it has fewer, never more than OpenCV's own.
TEST(ProcessorShare, IsChosenFromWhatThePassNeeds)
{
    constexpr std::uint64_t at1280x720 = 1280 * 720, at1920x1080 = 1920 * 1080;
    const struct {
        const char* name;
        PassNeeds needs;
        Share share;
    } cases[] = {
        {"camera, 640 x 480", {pixelsAt640x480, true, 15, 15}, {2, 1}},
        {"camera, 1920 x 1080", {at1920x1080, true, 15, 15}, {2, 1}},
        {"camera, 3840 x 2160", {pixelsAt3840x2160, true, 15, 15}, {8, 7}},
        {"camera, 3840 x 2160 on 4", {pixelsAt3840x2160, true, 4, 4}, {4, 4}},
        {"camera on one processor", {pixelsAt640x480, true, 1, 1}, {1, 1}},
        {"still, 640 x 480", {pixelsAt640x480, false, 15, 15}, {2, 1}},
        {"still, 1280 x 720", {at1280x720, false, 15, 15}, {2, 1}},
        {"still, 1920 x 1080", {at1920x1080, false, 15, 15}, {3, 2}},
        {"still, 3840 x 2160", {pixelsAt3840x2160, false, 15, 15}, {12, 11}},
        {"still, 3840 x 2160 on 8", {pixelsAt3840x2160, false, 8, 8}, {8, 8}},
        {"still, 3840 x 2160, a pool of 4", {pixelsAt3840x2160, false, 15, 4}, {12, 4}},
        {"a frame with no pixels", {0, false, 15, 15}, {2, 1}},
    };
    for (const auto& c : cases) {
        const Share share = shareFor(c.needs);
        EXPECT_EQ(share.processors, c.share.processors) << c.name;
        EXPECT_EQ(share.poolThreads, c.share.poolThreads) << c.name;
    }
}

// Frames that need no more than there are keep one pool thread fewer than processors; frames that
// need more take the pool to all of them, whichever size came first.
TEST(ProcessorShare, PoolFollowsWhatEachFrameSizeNeedsOnTheSameProcessors)
{
    if (!keepToTwoProcessors())
        GTEST_SKIP() << "this process may use fewer than two processors";
    ASSERT_GE(cv::getNumThreads(), 2) << "OpenCV's own pool is smaller than the processors";
    ProcessorShare processors;
    const struct {
        std::uint64_t pixels;
        int poolThreads;
    } steps[] = {{pixelsAt640x480, 1}, {pixelsAt3840x2160, 2}, {pixelsAt640x480, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.pixels << " pixels");
        processors.fitTo(step.pixels);
        EXPECT_EQ(processorsKept(), 2);
        EXPECT_EQ(cv::getNumThreads(), step.poolThreads);
    }
}

// The threads of this process not on the same processors as its first thread, this one.
std::size_t threadsElsewhere()
{
    const std::vector<std::string> lists = threadProcessorLists(getpid());
    return static_cast<std::size_t>(
        std::count_if(lists.begin(), lists.end(), [&](const std::string& list) { return list != lists.front(); }));
}

// Some tens of milliseconds of work spread over OpenCV's pool.
void workOpenCvsPool()
{
    cv::parallel_for_(cv::Range(0, 1000), [](const cv::Range& range) {
        volatile double sum = 0;
        for (int i = range.start; i < range.end; ++i)
            for (int j = 0; j < 20000; ++j)
                sum = sum + j;
    });
}

// OpenCV's pool starts workers when its work asks for more of them, on the processors the process
// had when the pool was set up: those that come after the threads were moved are kept with them
// on the passes that follow.
TEST(ProcessorShare, KeepsWorkersOpenCvStartsLaterWithTheOthers)
{
    cpu_set_t given;
    ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
    if (CPU_COUNT(&given) < 3)
        GTEST_SKIP() << "the two processors kept would be all this process may use";
    cv::setNumThreads(2); // a pool set up on every processor, with few workers yet
    workOpenCvsPool();
    ProcessorShare processors;
    processors.fitTo(pixelsAt640x480);
    ASSERT_EQ(processorsKept(), 2);
    const std::size_t threadsBefore = threadProcessorLists(getpid()).size();
    cv::setNumThreads(8);
    workOpenCvsPool();
    std::this_thread::sleep_for(100ms); // the pool's workers start one another
    if (threadProcessorLists(getpid()).size() <= threadsBefore)
        GTEST_SKIP() << "OpenCV's pool started no thread";
    // The passes of a 30 fps camera, for up to 2 s.
    for (int pass = 0; pass < 60 && threadsElsewhere() > 0; ++pass) {
        processors.fitTo(pixelsAt640x480);
        std::this_thread::sleep_for(33ms);
    }
    EXPECT_EQ(threadsElsewhere(), 0u) << "of " << threadProcessorLists(getpid()).size() << " threads";
    EXPECT_EQ(processorsKept(), 2);
}

} // namespace
