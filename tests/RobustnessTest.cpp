// Frames and still images the chain cannot take as they are, images of other shapes than the
// filters were sized for, and a missing desktop: the program goes on where the image can be used
// and otherwise ends with one line of its own, never touching memory outside an image.
#include "ChainSettings.h"
#include "ChainCheck.h"
#include "ChildProcess.h"
#include "EffectFilter.h"
#include "FrameLoopStandIns.h"
#include "ImageFilter.h"
#include "InspectableFilter.h"
#include "KernelReference.h"
#include "PictureFiles.h"
#include "ProgramLayout.h"
#include "SobelFilter.h"
#include "TestDevice.h"
#include "TestImages.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <functional>

using namespace chainSettings;

namespace {

cv::Mat greyFrame(int width, int height, std::uint32_t seed)
{
    auto bytes = testImages::structured(width, height, 1, seed);
    // The Mat built over bytes only borrows the vector's memory, which is gone when the function
    // returns. clone() gives the result pixels of its own.
    return cv::Mat(height, width, CV_8UC1, bytes.data()).clone();
}

// Puts the same grey value in all three channels. This is the colour form the tests expect the
// chain to make of a grey picture.
cv::Mat replicated(const cv::Mat& grey)
{
    cv::Mat colour;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, colour);
    return colour;
}

// The added plane is 8-bit, and merge needs planes of one depth, so the image must still be 8-bit
// here. 16-bit pictures with alpha are therefore made as sixteenBit(withAlpha(image)), not the
// other way round. The expected colour in the cases is the image without this plane, so alpha has
// to be dropped, not blended in.
cv::Mat withAlpha(const cv::Mat& image)
{
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    planes.push_back(greyFrame(image.cols, image.rows, 99));
    cv::Mat result;
    cv::merge(planes, result);
    return result;
}

// 16-bit values whose 8-bit form is the given image: v x 257 covers 0..65535.
cv::Mat sixteenBit(const cv::Mat& image)
{
    cv::Mat result;
    // convertTo keeps the channel count, so this serves grey, colour and alpha images alike. The
    // factor makes the way back exact: 200 becomes 51400, and both 51400 / 257 and its high byte
    // give 200 again.
    image.convertTo(result, CV_16U, 257.0);
    return result;
}

// A frame, and the colour image the chain must see for it.
struct FrameCase {
    std::string name;
    cv::Mat frame;
    cv::Mat expectedColour;
};

// The order counts when the frames run through one loop. After 40 x 30, which is 1200 pixels, the
// 120 x 9 and 9 x 120 frames have only 1080 but reach past it in one direction. Buffers large
// enough by pixel count are thus met with a width or height not seen before.
std::vector<FrameCase> usableFrames()
{
    const cv::Mat colour = colourFrame(20, 10, 11);
    const cv::Mat grey = greyFrame(20, 10, 12);
    const cv::Mat wide = colourFrame(50, 40, 13);
    const cv::Mat wideGrey = greyFrame(50, 40, 14);
    // The Rect cases are views into a larger image and keep its row step: the 30-byte rows of the
    // grey view lie 50 bytes apart. Code that copies the pixels as one block would pick up
    // neighbouring columns. Each view holds a reference to the parent's pixels, so it stays valid
    // after the local images are gone.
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
    // This frame is taken by the loop but shown in no pass: one frame more than there are cases
    // yields exactly one pass per case. That is why passes[i] can be compared with cases[i] below.
    // Its size differs from that of every case.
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
    // This has to be an ASSERT, because the loop below indexes passes by case number.
    ASSERT_EQ(passes.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(sameImage(passes[i].preview, cases[i].expectedColour));
        expectPassMatchesReference(passes[i]);
    }
}

// Counts the images OpenCV allocates while it is installed.
class CountingAllocator : public cv::MatAllocator {
public:
    // The default allocator is process-wide, so the counter sees images made anywhere while it
    // lives, and the destructor must put the earlier one back. Two counters would have to be
    // destroyed in reverse order of construction.
    CountingAllocator() : previous(cv::Mat::getDefaultAllocator()) { cv::Mat::setDefaultAllocator(this); }
    ~CountingAllocator() override { cv::Mat::setDefaultAllocator(previous); }

    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                           cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        ++count;
        return previous->allocate(dims, sizes, type, data, step, flags, usage);
    }
    // This overload works on data that already exists, so it is passed on without being counted as
    // a new image.
    bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override
    {
        return previous->allocate(data, flags, usage);
    }
    void deallocate(cv::UMatData* data) const override { previous->deallocate(data); }

    // It is mutable because OpenCV declares allocate() const, and atomic because images may be
    // created on more than one thread.
    mutable std::atomic<std::size_t> count{0};

private:
    cv::MatAllocator* previous;
};

// Notes how many images had been allocated whenever a pass shows its frame.
class AllocationWatchingDisplay : public RecordingDisplay {
public:
    AllocationWatchingDisplay(std::vector<int> keys, const CountingAllocator& allocator)
        : RecordingDisplay(std::move(keys)), allocator(allocator)
    {
    }
    // The count is taken before the base class records the image. The recordings of earlier passes
    // still fall between the first and last sample, so the test below also relies on recording not
    // allocating through this allocator.
    void show(const std::string& name, const cv::Mat& image) override
    {
        // A pass shows several windows. Sampling at "preview" alone gives one entry per pass.
        if (name == "preview")
            allocationsAtPass.push_back(allocator.count);
        RecordingDisplay::show(name, image);
    }

    std::vector<std::size_t> allocationsAtPass;

private:
    // Held by reference, so the allocator must outlive the display. The test declares it first for
    // that reason.
    const CountingAllocator& allocator;
};

TEST(CameraFrames, OfOneSizeAndFormAllocateNoImageFromPassToPass)
{
    for (FrameCase& frameCase : usableFrames()) {
        SCOPED_TRACE(frameCase.name);
        // The five entries are Mat headers sharing one pixel buffer. They are made before the
        // counter is installed, so the script itself adds nothing to the count.
        ScriptedCamera camera(true, std::vector<cv::Mat>(5, frameCase.frame));
        const CountingAllocator allocator;
        AllocationWatchingDisplay display({-1, -1, -1, -1, 'q'}, allocator);
        ASSERT_EQ(runLoop(camera, display).status, 0);
        ASSERT_EQ(display.allocationsAtPass.size(), 4u);
        // The first sample comes after the loop has started up and met this size and form, so
        // allocations made for that are allowed. Equal counts at the first and fourth pass mean
        // that nothing was allocated in between.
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
    // The last case sits right at the limit: 1431655765 pixels x 3 are exactly 4294967295 bytes,
    // so one pixel more is the smallest count refused. As grey it needs only 1431655766 bytes,
    // which shows that the limit applies to the colour form, not to the frame as delivered.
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
        const std::string line = "cannot use the camera frame: " + unusable.reason + "\n";
        {
            // Here the bad frame is the very first one. No display call may happen, so the frame
            // has to be checked before the windows are made.
            ScriptedCamera camera(true, {unusable.frame});
            RecordingDisplay display({'q'});
            const LoopResult result = runLoop(camera, display);
            EXPECT_EQ(result.status, 3);
            EXPECT_EQ(result.standardError, line);
            EXPECT_TRUE(display.calls().empty()) << "a window was made for a frame that cannot be shown";
        }
        {
            // Here the bad frame comes in mid-run. The first frame is shown in no pass and the
            // second makes the single pass expected in callsOfRun. Status 3 instead of 0 shows
            // that the frame ended the run, not the 'q'.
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
        CV_Error(cv::Error::StsNoMem, "Failed to allocate 921600 bytes");
    }
};

TEST(CameraFrames, AnImageLibraryFailureEndsTheRunWithOneLineInsteadOfAnAbort)
{
    ScriptedCamera camera(true, {colourFrame(8, 8, 1), colourFrame(8, 8, 2)});
    FailingDisplay display({-1, 'q'});
    const LoopResult result = runLoop(camera, display);
    EXPECT_EQ(result.status, 3);
    // Only the message given to CV_Error may appear. The what() text of a cv::Exception also
    // carries the source location and error code, so printing that would fail here.
    EXPECT_EQ(result.standardError, "the image library failed: Failed to allocate 921600 bytes\n");
}

using pictureFiles::pngHeaderOnly;
using pictureFiles::writeFile;

// A "preview.png" as a user may leave it, and what the program makes of it.
struct StillImageCase {
    std::string name;
    // Receives the full path of "preview.png" and puts there whatever the case needs, which may be
    // nothing or a directory.
    std::function<void(const std::filesystem::path&)> write;
    int status;
    // The text expected right after the no-camera line, with its own newline. Empty means that
    // nothing more is printed.
    std::string lineAfterNoCamera;
    cv::Mat expectedColour; // shown in "preview" when the run goes on
};

// The captured Mat shares its pixels with the caller's image and keeps them alive after the caller
// returns. imwrite chooses the format by the extension, and PNG is lossless and holds 16-bit and
// alpha images, so the tests can compare pixels exactly.
std::function<void(const std::filesystem::path&)> writesImage(const cv::Mat& image)
{
    return [image](const std::filesystem::path& path) { cv::imwrite(path.string(), image); };
}

std::function<void(const std::filesystem::path&)> writesBytes(const std::string& bytes)
{
    return [bytes](const std::filesystem::path& path) { writeFile(path, bytes); };
}

// The first half keeps the PNG signature and header, so the file is recognised as a PNG and fails
// only when its pixel data runs out.
std::string truncatedPng()
{
    std::vector<unsigned char> encoded;
    cv::imencode(".png", colourFrame(64, 48, 5), encoded);
    return std::string(encoded.begin(), encoded.begin() + encoded.size() / 2);
}

// The part in brackets is OpenCV's own wording of the failed condition, so this text depends on
// the library. 40000 x 40000 is 1600000000 pixels, above OpenCV's default limit of 2^30 =
// 1073741824.
const std::string tooLargeForTheImageLibrary =
    "cannot load preview.png: the image library refused it (pixels <= CV_IO_MAX_IMAGE_PIXELS)\n";

std::vector<StillImageCase> stillImageCases()
{
    const cv::Mat colour = colourFrame(21, 13, 3);
    const cv::Mat grey = greyFrame(21, 13, 4);
    const auto nothing = [](const std::filesystem::path&) {};
    return {
        {"missing", nothing, 3, "", {}},
        {"empty file", writesBytes(""), 3, "", {}},
        {"truncated PNG", writesBytes(truncatedPng()), 3, "", {}},
        {"not an image", writesBytes("this is no picture\n"), 3, "", {}},
        {"a directory", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); }, 3, "", {}},
        {"over the image library's pixel limit", writesBytes(pngHeaderOnly(40000, 40000)), 3,
         tooLargeForTheImageLibrary, {}},
        {"one pixel", writesImage(colourFrame(1, 1, 6)), 0, "", colourFrame(1, 1, 6)},
        {"colour", writesImage(colour), 0, "", colour},
        {"grey", writesImage(grey), 0, "", replicated(grey)},
        {"16-bit grey", writesImage(sixteenBit(grey)), 0, "", replicated(grey)},
        {"16-bit colour", writesImage(sixteenBit(colour)), 0, "", colour},
        {"with alpha", writesImage(withAlpha(colour)), 0, "", colour},
    };
}

TEST(StillImage, IsShownWhereItHasPixelsAndEndsTheRunWhereItHasNone)
{
    for (const StillImageCase& stillImage : stillImageCases()) {
        SCOPED_TRACE(stillImage.name);
        ScratchDirectory folder;
        stillImage.write(folder.path() / "preview.png");
        // runLoop is given no path, so the picture is found through the working directory.
        // Declared after folder, this object is destroyed before it.
        const WorkingDirectory inFolder(folder.path());
        ScriptedCamera camera(false, {});
        RecordingDisplay display({-1, 'q'});
        const LoopResult result = runLoop(camera, display);
        EXPECT_EQ(result.status, stillImage.status);
        EXPECT_EQ(result.standardError, noCameraLine + stillImage.lineAfterNoCamera);
        if (stillImage.status != 0) {
            EXPECT_TRUE(display.calls().empty());
            // A run that ended early has no pass to look at, and expectedColour is empty for these
            // cases.
            continue;
        }
        const auto passes = display.passes();
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_TRUE(sameImage(passes[0].preview, stillImage.expectedColour));
        expectPassMatchesReference(passes[0]);
    }
}

// A display number no X server answers on.
std::string displayWithoutServer()
{
    // An X server for display n listens on the socket X<n> and holds the lock file .X<n>-lock. A
    // number is taken only if neither exists, so a leftover of either kind moves the search on to
    // the next one.
    for (int number = 4242;; ++number)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            return ":" + std::to_string(number);
}

// The real program, for what only a whole process shows: no desktop, and the image library's
// own reactions (its abort on a refused image, its decoder's complaints).
struct ProgramCase {
    std::string name;
    std::function<void(const std::filesystem::path&)> writePreview;
    // The value given to DISPLAY. An empty string sets the variable to nothing rather than leaving
    // the tester's own desktop in reach.
    std::string display;
    std::string lineAfterNoCamera;
};

TEST(Program, EndsWithOneLineOfItsOwnWithoutADesktopOrOnAnImageItCannotLoad)
{
    const std::string noDesktop = "cannot open the windows: no desktop (the X display cannot be reached)\n";
    const auto goodPreview = writesImage(colourFrame(32, 24, 9));
    // The first two cases have a good picture, so only the desktop can stop them. The last two
    // have no desktop either, yet the desktop line is not expected: the picture must be loaded,
    // and its failure reported, before the windows are tried.
    const std::vector<ProgramCase> cases{
        {"no DISPLAY", goodPreview, "", noDesktop},
        {"DISPLAY without a server", goodPreview, displayWithoutServer(), noDesktop},
        {"truncated PNG", writesBytes(truncatedPng()), "", ""},
        {"PNG over the image library's pixel limit", writesBytes(pngHeaderOnly(40000, 40000)), "",
         tooLargeForTheImageLibrary},
    };
    for (const ProgramCase& programCase : cases) {
        SCOPED_TRACE(programCase.name);
        ScratchDirectory folder;
        programLayout::addKernelFiles(folder.path());
        programCase.writePreview(folder.path() / "preview.png");
        const ProcessResult result = programLayout::runProgram(folder.path(), {"DISPLAY=" + programCase.display});
        // An abort ends the process by a signal instead of an exit status, so this line tells a
        // crash from an orderly end.
        EXPECT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_EQ(result.standardError, "Found: CPU device.\n" + noCameraLine + programCase.lineAfterNoCamera);
        EXPECT_EQ(result.standardOutput, "");
    }
}

TEST(Program, WithoutAnOpenClDeviceEndsAfterTheDeviceLineBeforeTheCameraIsTouched)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    // Kernel files and a usable picture are in place, so the missing device is the only reason
    // left to stop this early.
    programLayout::addPreviewImage(folder.path());
    // PoCL's remote driver with no server configured: a platform without any device.
    const ProcessResult result = programLayout::runProgram(folder.path(), {"POCL_DEVICES=remote", "DISPLAY="});
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 1);
    // Neither the no-camera line nor the desktop line appears, although DISPLAY is empty too. This
    // shows that the device is looked for before both, and it has an exit status of its own, 1
    // instead of 3.
    EXPECT_EQ(result.standardError,
              "Found: NO device.\n"
              "no OpenCL GPU, accelerator or CPU device to run on -- is an OpenCL driver installed?\n");
    EXPECT_EQ(result.standardOutput, "");
}

struct Shape {
    int width;
    int height;
};

// After a first image, images with no more pixels but wider or taller than it: the launch keeps
// the recorded size, and the kernels still cover every pixel of the image and nothing past it.
const std::vector<Shape> firstShapes{{8, 8}, {24, 24}};
// Entry i belongs to firstShapes[i], so both lists must have the same length. No shape may have
// more pixels than its first image: 64 for 8 x 8, where 16 x 4 is 64 and 11 x 5 is 55, and 576 for
// 24 x 24, where 96 x 6 is 576 and 25 x 23 is 575.
const std::vector<std::vector<Shape>> reshapedAfter{
    {{16, 4}, {4, 16}, {64, 1}, {1, 64}, {11, 5}, {5, 11}},
    {{96, 6}, {6, 96}, {576, 1}, {1, 576}, {100, 5}, {25, 23}},
};

TEST(ReshapedImages, WiderOrTallerThanTheRecordedSizeAreComputedWhole)
{
    const std::string greyFile = (programLayout::sourceDirectory() / greyKernelFile).string();
    const std::string effectFile = (programLayout::sourceDirectory() / effectKernelFile).string();
    std::uint32_t seed = 300;
    for (std::size_t run = 0; run < firstShapes.size(); ++run) {
        // The filters are made once per run, outside the loop over the shapes, because the test is
        // about the size they keep from the first image. The second run needs new ones to record
        // 24 x 24.
        Inspectable<ImageFilter> grey(testDevice(), greyFile, greyKernel, colourPixelBytes, greyPixelBytes,
                                      true);
        Inspectable<SobelFilter> sobel(testDevice(), greyFile, sobelKernel, greyPixelBytes, greyPixelBytes,
                                       true);
        Inspectable<EffectFilter> effect(testDevice(), effectFile, effectKernel, colourPixelBytes,
                                         greyPixelBytes, colourPixelBytes, true);
        // The first shape must lead the list, since the image computed first sets the recorded
        // size.
        std::vector<Shape> shapes{firstShapes[run]};
        shapes.insert(shapes.end(), reshapedAfter[run].begin(), reshapedAfter[run].end());
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << shape.width << " x " << shape.height << " after "
                                            << firstShapes[run].width << " x " << firstShapes[run].height);
            // A new seed for each image gives each its own input, so results left over from the
            // image before are not mistaken for this one's.
            EXPECT_TRUE(chainMatchesReference(grey, sobel, effect, shape.width, shape.height, seed++));
            // The case is the one meant: every filter kept the first size, and the image is
            // wider or taller than that.
            const Shape first = firstShapes[run];
            for (const cl_uint recordedWidth : {grey.width, sobel.width, effect.width})
                ASSERT_EQ(recordedWidth, static_cast<cl_uint>(first.width));
            for (const cl_uint recordedHeight : {grey.height, sobel.height, effect.height})
                ASSERT_EQ(recordedHeight, static_cast<cl_uint>(first.height));
            // The first shape is told apart by its address in the list, which works because the
            // loop takes references. It equals the recorded size, so the check would fail for it.
            if (&shape != &shapes.front()) {
                EXPECT_TRUE(shape.width > first.width || shape.height > first.height);
            }
        }
    }
}

} // namespace
