// Frames too large for the memory the process can have: refused with one line of the program's
// own before anything is made for them, while frames that fit run as before. The cases under a
// lowered address-space limit stay cheap: nothing of a refused frame's size is ever allocated.
#include "AddressSpaceLimit.h"
#include "AvailableMemory.h"
#include "ChildProcess.h"
#include "FrameImages.h"
#include "FrameLoopStandIns.h"
#include "PictureFiles.h"
#include "ProgramLayout.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
constexpr std::uint64_t gibibyte = std::uint64_t{1} << 30;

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

// A room as the program writes it: "512 MiB", "3.2 GiB", "21 GiB".
bool isRoom(const std::string& text)
{
    if (text.size() < 5 || (text.substr(text.size() - 4) != " MiB" && text.substr(text.size() - 4) != " GiB"))
        return false;
    std::string number = text.substr(0, text.size() - 4);
    if (number.size() > 2 && number[number.size() - 2] == '.')
        number.erase(number.size() - 2, 1);
    return number.find_first_not_of("0123456789") == std::string::npos;
}

// The text is expected as it stands, except that "<room>" in it stands for any room.
testing::AssertionResult matches(const std::string& text, const std::string& expected)
{
    const std::size_t placeholder = expected.find("<room>");
    bool same = text == expected;
    if (placeholder != std::string::npos) {
        const std::string before = expected.substr(0, placeholder);
        const std::string after = expected.substr(placeholder + 6);
        same = text.size() > before.size() + after.size() && text.compare(0, before.size(), before) == 0 &&
               text.compare(text.size() - after.size(), after.size(), after) == 0 &&
               isRoom(text.substr(before.size(), text.size() - before.size() - after.size()));
    }
    if (same)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" is not \"" << expected << "\"";
}

TEST(CameraFrames, TooLargeForTheMemoryLeftEndTheRunBeforeAnythingIsMadeForThem)
{
    static std::uint8_t fewBytes[64];
    // 20000 x 20000 at 32 bytes a pixel: 11.9 GiB, far past the room the limit leaves.
    const cv::Mat huge(20000, 20000, CV_8UC3, fewBytes);
    const std::string refusal =
        "cannot use the camera frame: its 20000 x 20000 pixels need about 12 GiB, more than the <room> available\n";
    testChain(); // its device and filters are made before the limit
    const AddressSpaceLimit limit(AvailableMemory::addressSpaceReserveBytes() + 1 * gibibyte);
    {
        SCOPED_TRACE("the first frame");
        ScriptedCamera camera(true, {huge});
        RecordingDisplay display({'q'});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, 3);
        EXPECT_TRUE(matches(result.standardError, refusal));
        EXPECT_TRUE(display.calls().empty()) << "a window was made for a frame that cannot be run";
    }
    {
        SCOPED_TRACE("a frame of a new size");
        ScriptedCamera camera(true, {colourFrame(16, 12, 1), colourFrame(16, 12, 2), huge});
        RecordingDisplay display({-1, -1, 'q'});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, 3);
        EXPECT_TRUE(matches(result.standardError, refusal));
        EXPECT_EQ(display.calls(), callsOfRun(1, false));
    }
    {
        SCOPED_TRACE("frames of new sizes that fit");
        ScriptedCamera camera(true, {colourFrame(16, 12, 1), colourFrame(640, 480, 2), colourFrame(320, 240, 3)});
        RecordingDisplay display({-1, -1, 'q'});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standardError, "");
        ASSERT_EQ(display.passes().size(), 2u);
        expectPassMatchesReference(display.passes()[1]);
    }
}

// A "preview.png" far larger in pixels than on disk, the room the address-space limit leaves
// the program beyond what the test process maps, and the one line the program must end with.
struct HugePicture {
    std::string name;
    std::function<void(const std::filesystem::path&)> write;
    std::uint64_t room;
    std::string line; // "<room>" stands for any room
};

std::function<void(const std::filesystem::path&)> writesBytes(std::function<std::string()> bytes)
{
    return [bytes](const std::filesystem::path& path) { pictureFiles::writeFile(path / "preview.png", bytes()); };
}

TEST(Program, EndsWithOneLineOfItsOwnOnAPictureTooLargeForItsMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer maps terabytes of shadow memory before main";
#endif
    // The test process, once its device and filters are made, maps about what the program does
    // at start-up; the rooms below are far from every edge.
    testChain();
    const std::uint64_t reserve = AvailableMemory::addressSpaceReserveBytes();
    const std::string useLine = "cannot use preview.png: its ";
    const auto modestPicture = [](const std::filesystem::path& folder) { programLayout::addPreviewImage(folder); };
    const std::vector<HugePicture> cases{
        // Decoded (768 MiB) within the room, then refused before the chain's buffers.
        {"one-colour grey PNG of 16383 x 16383", writesBytes([] { return pictureFiles::flatGreyPng(16383, 16383, 8); }),
         1536 * mebibyte, useLine + "16383 x 16383 pixels need about 8.0 GiB, more than the <room> available"},
        {"JPEG claiming 12000 x 12000", writesBytes([] { return pictureFiles::jpegClaiming(12000, 12000); }),
         1536 * mebibyte, useLine + "12000 x 12000 pixels need about 4.3 GiB, more than the <room> available"},
        // The decoder's own image (3 GiB, 2.5 GiB) does not fit: the image library refuses it.
        {"1-bit PNG of 32768 x 32768, the image library's pixel limit",
         writesBytes([] { return pictureFiles::flatGreyPng(32768, 32768, 1); }), 1536 * mebibyte,
         "cannot load preview.png: the image library refused it (Failed to allocate 3221225472 bytes)"},
        {"JPEG claiming 30000 x 30000", writesBytes([] { return pictureFiles::jpegClaiming(30000, 30000); }),
         1536 * mebibyte,
         "cannot load preview.png: the image library refused it (Failed to allocate 2700000000 bytes)"},
        // A picture that fits goes on to the next step: the missing desktop.
        {"modest picture with room for its run", modestPicture, reserve + 512 * mebibyte,
         "cannot open the windows: no desktop (the X display cannot be reached)"},
        // The room its worker threads will map is counted too.
        {"modest picture without room for the threads", modestPicture, reserve / 2,
         useLine + "160 x 120 pixels need about 1 MiB, more than the <room> available"},
    };
    for (const HugePicture& picture : cases) {
        SCOPED_TRACE(picture.name);
        ScratchDirectory folder;
        programLayout::addKernelFiles(folder.path());
        picture.write(folder.path());
        const std::uint64_t limit = mappedBytesOfThisProcess() + picture.room;
        const ProcessResult result =
            runToEnd({"prlimit", "--as=" + std::to_string(limit), programLayout::programPath()}, folder.path(),
                     {"DISPLAY="});
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_TRUE(matches(result.standardError, "Found: CPU device.\n" + noCameraLine + picture.line + "\n"));
        EXPECT_EQ(result.standardOutput, "");
    }
}

} // namespace
