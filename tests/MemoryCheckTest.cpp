// The memory check of a frame: the memory the process can still have, and the need of a frame
// weighed against it, in the words the program's refusal uses. (How the loop and the program end
// on a frame too large for it: CameraFramesTest.cpp and ProgramTest.cpp.)
#include "AddressSpaceLimit.h"
#include "AvailableMemory.h"
#include "FrameImages.h"
#include "MemoryRoom.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct DecisionCase {
    std::string name;
    AvailableMemory memory;
    std::optional<std::uint64_t> bytes;
    std::uint64_t pixels;
    std::uint64_t bytesPerPixel;
    bool holds;
};

TEST(AvailableMemory, IsTheSmallerBoundAndHoldsWhatFitsInIt)
{
    const std::optional<std::uint64_t> unknown;
    const std::vector<DecisionCase> cases{
        {"nothing known bounds nothing", {unknown, unknown, 0}, unknown, std::uint64_t{1} << 40, 32, true},
        {"system memory, fits exactly", {1000, unknown, 0}, 1000, 100, 10, true},
        {"system memory, one byte short", {1000, unknown, 0}, 1000, 1001, 1, false},
        {"limit less what is mapped, fits exactly", {unknown, 5000, 4000}, 1000, 10, 100, true},
        {"limit less what is mapped, one pixel too many", {unknown, 5000, 4000}, 1000, 11, 100, false},
        {"limit the smaller", {1000000, 5000, 4000}, 1000, 20, 100, false},
        {"system memory the smaller", {500, 5000, 4000}, 500, 10, 100, false},
        {"system memory the smaller, fits", {500, 5000, 4000}, 500, 5, 100, true},
        {"mapped past the limit", {1000000, 5000, 6000}, 0, 1, 1, false},
        {"no pixels fit in nothing", {0, unknown, 0}, 0, 0, 32, true},
        // 2^59 x 32 is 2^64: as a product it would wrap round to 0.
        {"a need past 64 bits", {UINT64_MAX, unknown, 0}, UINT64_MAX, std::uint64_t{1} << 59, 32, false},
    };
    for (const DecisionCase& decision : cases) {
        SCOPED_TRACE(decision.name);
        EXPECT_EQ(decision.memory.bytes(), decision.bytes);
        EXPECT_EQ(decision.memory.holds(decision.pixels, decision.bytesPerPixel), decision.holds);
    }
}

struct ReasonCase {
    std::string name;
    int width;
    int height;
    int type;
    std::uint64_t availableBytes;
    std::optional<std::string> reason;
};

TEST(FrameImages, NameTheNeedRoundedUpAndTheRoomRoundedDownWhereAFrameDoesNotFit)
{
    // Headers over a few bytes: the weighing reads no pixel.
    static std::uint8_t fewBytes[64];
    const std::vector<ReasonCase> cases{
        // 4000 x 4000 at 32 bytes: 512,000,000 bytes, 488.3 MiB.
        {"fits exactly", 4000, 4000, CV_8UC3, 512000000, std::nullopt},
        {"one byte short", 4000, 4000, CV_8UC3, 511999999,
         "its 4000 x 4000 pixels need about 489 MiB, more than the 488 MiB available"},
        // A 16-bit grey frame is made 8-bit and then colour on the way: 4 bytes more per pixel.
        {"16-bit grey, with its conversions", 4000, 4000, CV_16UC1, 540000000,
         "its 4000 x 4000 pixels need about 550 MiB, more than the 514 MiB available"},
        {"colour in the same room", 4000, 4000, CV_8UC3, 540000000, std::nullopt},
        {"tenths of a GiB", 16383, 16383, CV_8UC3, 3 * gibibyte + gibibyte / 4,
         "its 16383 x 16383 pixels need about 8.0 GiB, more than the 3.2 GiB available"},
        // Past 2^31 bytes the image library marks no image continuous, so the frame is copied
        // into packed rows: 35 bytes a pixel.
        {"whole GiB", 30000, 30000, CV_8UC3, 21 * gibibyte + gibibyte / 2,
         "its 30000 x 30000 pixels need about 30 GiB, more than the 21 GiB available"},
        {"no room at all", 1, 1, CV_8UC3, 0, "its 1 x 1 pixels need about 1 MiB, more than the 0 MiB available"},
    };
    for (const ReasonCase& reasonCase : cases) {
        SCOPED_TRACE(reasonCase.name);
        const cv::Mat frame(reasonCase.height, reasonCase.width, reasonCase.type, fewBytes);
        const AvailableMemory memory(reasonCase.availableBytes, std::nullopt, 0);
        EXPECT_EQ(FrameImages::memoryProblemWith(frame, memory), reasonCase.reason);
    }
}

TEST(AvailableMemory, OfThisProcessIsTheRoomBelowTheAddressSpaceLimitLessTheThreadsReserve)
{
    const std::uint64_t room = 1 * gibibyte;
    const AddressSpaceLimit limit(AvailableMemory::addressSpaceReserveBytes() + room);
    const std::optional<std::uint64_t> bytes = AvailableMemory::ofThisProcess().bytes();
    ASSERT_TRUE(bytes.has_value());
    // What the process maps may have grown a little since the limit was set.
    EXPECT_LE(*bytes, room);
    EXPECT_GE(*bytes, room - 64 * mebibyte);
}

} // namespace
