// Camera frames the chain cannot take as they are: the program goes on where the frame can be used,
// converting it, and otherwise ends with one line of its own, never touching memory outside an
// image.
#include "AddressSpaceLimit.h"
#include "AvailableMemory.h"
#include "ChainCheck.h"
#include "FrameLoopStandIns.h"
#include "ImageForms.h"
#include "KernelReference.h"
#include "MemoryRoom.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

// A frame, and the colour image the chain must see for it.
struct FrameCase {
    // Goes into SCOPED_TRACE, so a failed check inside a loop over the cases says which frame it
    // was.
    std::string name;
    cv::Mat frame;
    cv::Mat expectedColour;
};

// Where the frame and its expected image come from two calls with the same arguments, the case
// relies on those calls giving equal pixels. The converted cases instead derive both sides from
// one source image, so any difference comes from the conversion.
std::vector<FrameCase> usableFrames()
{
    const cv::Mat colour = colourFrame(20, 10, 11);
    const cv::Mat grey = greyFrame(20, 10, 12);
    // The parent of a view whose rows are not packed: a 21-pixel row uses 63 bytes, but the view
    // keeps the parent's step, at least 150 bytes for 50 pixels. Code that took the rows as
    // contiguous would read the parent's other columns. The expected image is a clone, which is
    // packed.
    const cv::Mat wide = colourFrame(50, 40, 13);
    const cv::Mat wideGrey = greyFrame(50, 40, 14);
    return {
        {"larger", colourFrame(40, 30, 1), colourFrame(40, 30, 1)},
        {"smaller", colourFrame(7, 5, 2), colourFrame(7, 5, 2)},
        {"wider with fewer pixels", colourFrame(120, 9, 3), colourFrame(120, 9, 3)},
        {"taller with fewer pixels", colourFrame(9, 120, 4), colourFrame(9, 120, 4)},
        {"one pixel", colourFrame(1, 1, 5), colourFrame(1, 1, 5)},
        {"grey", grey, replicated(grey)},
        {"with alpha", withAlpha(colour), colour},
        {"16-bit colour", sixteenBit(colour), colour},
        {"16-bit grey", sixteenBit(grey), replicated(grey)},
        {"16-bit with alpha", sixteenBit(withAlpha(colour)), colour},
        {"rows not packed", wide(cv::Rect(3, 5, 21, 13)), wide(cv::Rect(3, 5, 21, 13)).clone()},
        {"grey rows not packed", wideGrey(cv::Rect(1, 2, 30, 7)), replicated(wideGrey(cv::Rect(1, 2, 30, 7)))},
    };
}

TEST(CameraFrames, OfOtherSizesAndFormsAreTakenOnAndRunThroughTheChain)
{
    const std::vector<FrameCase> cases = usableFrames();
    // The first frame is read before the loop and never shown, so it stands outside the cases.
    // With 12 cases there are 13 frames, and the keys are twelve times -1 and then 'q', which
    // gives 12 passes.
    std::vector<cv::Mat> frames{colourFrame(16, 12, 0)};
    std::vector<int> keys;
    for (const FrameCase& frameCase : cases) {
        frames.push_back(frameCase.frame);
        keys.push_back(-1);
    }
    keys.push_back('q');
    ScriptedCamera camera(true, frames);
    RecordingDisplay display(keys);
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardError, "");
    const auto passes = display.passes();
    // Must stop the test on a mismatch, because the loop below indexes passes by case number.
    ASSERT_EQ(passes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The reference check below is given only the pass itself, so this comparison is what ties
        // the pass to the frame the camera delivered.
        EXPECT_TRUE(sameImage(passes[i].preview, cases[i].expectedColour));
        expectPassMatchesReference(passes[i]);
    }
}

// Counts the images OpenCV allocates while it is installed.
class CountingAllocator : public cv::MatAllocator {
public:
    // The initialiser runs before the body, so previous holds the allocator that was in force and
    // not this one. The default allocator is global to the process: counters that overlap must be
    // destroyed in reverse order of their making.
    CountingAllocator() : previous(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(this); }
    ~CountingAllocator() override { cv::Mat::setDefaultAllocator(previous); }

    // Only this overload makes a new buffer, so only it counts. cv::Mat::create returns early when
    // size and type are unchanged, so an image that is reused never gets here.
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        ++count;
        return previous->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        return previous->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { previous->deallocate(data); }

    // Mutable because the overrides of the base class are const, and atomic so that allocations on
    // several threads are all counted.
    mutable std::atomic<std::size_t> count{0};

private:
    // Not owned; it does the real work and must outlive this object.
    cv::MatAllocator* previous;
};

// Notes how many images had been allocated whenever a pass shows its frame.
class AllocationWatchingDisplay : public RecordingDisplay {
public:
    // Keeps a reference to the counter, so the counter must be declared before the display and
    // destroyed after it.
    AllocationWatchingDisplay(std::vector<int> keys, const CountingAllocator& allocator)
        : RecordingDisplay(std::move(keys)), allocator(allocator)
    {
    }
    void show(const std::string& name, const cv::Mat& image) override
    {
        // One window name stands for the whole pass, which gives one entry a pass. The count is
        // taken before the base class handles the image, so nothing done for this call is in its
        // own entry.
        if (name == "preview")
            allocationsAtPass.push_back(allocator.count);
        RecordingDisplay::show(name, image);
    }

    std::vector<std::size_t> allocationsAtPass;

private:
    const CountingAllocator& allocator;
};

TEST(CameraFrames, OfOneSizeAndFormAllocateNoImageFromPassToPass)
{
    for (FrameCase& frameCase : usableFrames()) {
        SCOPED_TRACE(frameCase.name);
        // Five headers share one set of pixels: one for the read before the loop and four for the
        // passes.
        ScriptedCamera camera(true, std::vector<cv::Mat>(5, frameCase.frame));
        // Installed after the camera's frames are made, so that the test's own images are not
        // counted, and removed at the end of each round.
        const CountingAllocator allocator;
        AllocationWatchingDisplay display({-1, -1, -1, -1, 'q'}, allocator);
        ASSERT_EQ(runLoop(camera, display).status, 0);
        ASSERT_EQ(display.allocationsAtPass.size(), 4u);
        // The count never falls, so equal ends mean no allocation between the first and last
        // preview: 7, 7, 7, 7 passes and 7, 8, 8, 8 fails. What is allocated before the first
        // preview is free, but what follows it in the same pass already counts.
        EXPECT_EQ(display.allocationsAtPass.back(), display.allocationsAtPass.front());
    }
}

// A frame the chain cannot take, and the reason the program gives for it.
struct UnusableFrame {
    std::string name;
    cv::Mat frame;
    std::string reason;
};

TEST(CameraFrames, ThatCannotBeUsedEndTheRunWithOneLineWhereverTheyCome)
{
    // Headers over a few bytes: nothing may read their pixels, and nothing does.
    static std::uint8_t fewBytes[64];
    const int threeDimensions[] = {2, 3, 4};
    // The grey case is judged by its size after conversion: 1431655765 x 3 is exactly 4294967295,
    // so one more pixel is the first width over the limit, though in grey it would be far below.
    // cv::Mat takes rows first, while the messages give width first.
    const std::vector<UnusableFrame> cases{
        {"empty after a successful read", cv::Mat(), "it has no pixels"},
        {"three-dimensional", cv::Mat(3, threeDimensions, CV_8UC3, fewBytes), "it has 3 dimensions, not 2"},
        {"two 8-bit channels", cv::Mat(4, 4, CV_8UC2, fewBytes),
         "its pixel type CV_8UC2 is not 8- or 16-bit unsigned with 1, 3 or 4 channels"},
        {"signed 8-bit", cv::Mat(2, 2, CV_8SC3, fewBytes),
         "its pixel type CV_8SC3 is not 8- or 16-bit unsigned with 1, 3 or 4 channels"},
        {"floating point", cv::Mat(2, 2, CV_32FC3, fewBytes),
         "its pixel type CV_32FC3 is not 8- or 16-bit unsigned with 1, 3 or 4 channels"},
        {"five channels", cv::Mat(2, 2, CV_8UC(5), fewBytes),
         "its pixel type CV_8UC5 is not 8- or 16-bit unsigned with 1, 3 or 4 channels"},
        // 65536 x 65536 x 3 is 3 x 2^32: its 32-bit byte count would wrap round to 0.
        {"byte count that wraps round", cv::Mat(65536, 65536, CV_8UC3, fewBytes),
         "its 65536 x 65536 pixels need 12884901888 bytes in colour, more than the 4294967295 the filters take"},
        {"grey, one byte past the limit in colour", cv::Mat(1, 1431655766, CV_8UC1, fewBytes),
         "its 1431655766 x 1 pixels need 4294967298 bytes in colour, more than the 4294967295 the filters take"},
    };
    for (const UnusableFrame& unusable : cases) {
        SCOPED_TRACE(unusable.name);
        // Compared with the whole of standard error, so a second line or a missing newline fails
        // too.
        const std::string line = "cannot use the camera frame: " + unusable.reason + "\n";
        {
            ScriptedCamera camera(true, {unusable.frame});
            RecordingDisplay display({'q'});
            const LoopResult result = runLoop(camera, display);
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.standardError, line);
            EXPECT_TRUE(display.calls().empty()) << "a window was made for a frame that cannot be shown";
        }
        {
            // The first frame is read before the loop, the second makes one full pass, and the
            // third is refused before any window call of its own.
            ScriptedCamera camera(true, {colourFrame(8, 8, 1), colourFrame(8, 8, 2), unusable.frame});
            RecordingDisplay display({-1, -1, 'q'});
            const LoopResult result = runLoop(camera, display);
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.standardError, line);
            EXPECT_EQ(display.calls(), callsOfRun(1, false));
        }
    }
}

// A window system call that fails the way the image library fails, with an exception.
class FailingDisplay : public RecordingDisplay {
public:
    using RecordingDisplay::RecordingDisplay;
    void show(const std::string&, const cv::Mat&) override
    {
        // CV_Error throws a cv::Exception whose what() also carries the source position; the line
        // expected below has the bare message only.
        CV_Error(cv::Error::StsNoMem, "Failed to allocate 921600 bytes");
    }
};

TEST(CameraFrames, AnImageLibraryFailureEndsTheRunWithOneLineInsteadOfAnAbort)
{
    ScriptedCamera camera(true, {colourFrame(8, 8, 1), colourFrame(8, 8, 2)});
    FailingDisplay display({-1, 'q'});
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardError, "the image library failed: Failed to allocate 921600 bytes\n");
}

TEST(CameraFrames, TooLargeForTheMemoryLeftEndTheRunBeforeAnythingIsMadeForThem)
{
    // In colour this frame needs 1.2 billion bytes, below the filters' 4294967295, so only the
    // memory check can refuse it.
    static std::uint8_t fewBytes[64];
    // 20000 x 20000 at 32 bytes a pixel: 11.9 GiB, far past the room the limit leaves.
    const cv::Mat huge(20000, 20000, CV_8UC3, fewBytes);
    // The room left differs from run to run, so <room> is a placeholder that matchesWithAnyRoom
    // lets any figure fill.
    const std::string refusal =
        "cannot use the camera frame: its 20000 x 20000 pixels need about 12 GiB, more than the <room> available\n";
    testChain(); // its device and filters are made before the limit
    // Stays in force for all three runs below, until the test ends.
    const AddressSpaceLimit limit(AvailableMemory::addressSpaceReserveBytes() + 1 * gibibyte);
    {
        SCOPED_TRACE("the first frame");
        ScriptedCamera camera(true, {huge});
        RecordingDisplay display({'q'});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, 3);
        EXPECT_TRUE(matchesWithAnyRoom(result.standardError, refusal));
        EXPECT_TRUE(display.calls().empty()) << "a window was made for a frame that cannot be run";
    }
    {
        SCOPED_TRACE("a frame of a new size");
        ScriptedCamera camera(true, {colourFrame(16, 12, 1), colourFrame(16, 12, 2), huge});
        RecordingDisplay display({-1, -1, 'q'});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, 3);
        EXPECT_TRUE(matchesWithAnyRoom(result.standardError, refusal));
        EXPECT_EQ(display.calls(), callsOfRun(1, false));
    }
    {
        SCOPED_TRACE("frames of new sizes that fit");
        // At the same 32 bytes a pixel, 640 x 480 needs about 9.4 MiB, well within the room. The
        // size grows and then shrinks, and the pass checked is the one after both changes.
        ScriptedCamera camera(true, {colourFrame(16, 12, 1), colourFrame(640, 480, 2), colourFrame(320, 240, 3)});
        RecordingDisplay display({-1, -1, 'q'});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.standardError, "");
        ASSERT_EQ(display.passes().size(), 2u);
        expectPassMatchesReference(display.passes()[1]);
    }
}

} // namespace
