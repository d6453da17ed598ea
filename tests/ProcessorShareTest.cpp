// The share of processors and of OpenCV's pool a camera's frames get, in this test process itself,
// on two of its processors: as a camera whose frame size changes meets a two-processor machine.
#include "ProcessorShare.h"

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>

#include <sched.h>

#include <cstdint>

namespace {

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

} // namespace
