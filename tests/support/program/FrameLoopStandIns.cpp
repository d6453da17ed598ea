/*
 * Runs the frame loop without a real camera or desktop and checks what it did. runLoop passes a
 * camera and windows to the loop together with a chain of filters shared by all callers, and
 * returns its status and error output. ScriptedCamera supplies the frames, while RecordingDisplay
 * answers the key polls from a list and logs the calls and the images. Afterwards a test can
 * compare the log with callsOfRun, and give each entry of passes() to expectPassMatchesReference,
 * which computes the expected images from the recorded preview.
 */
#include "ChainSettings.h"
#include "FrameLoopStandIns.h"

#include "EffectFilter.h"
#include "FrameLoop.h"
#include "ImageFilter.h"
#include "KernelReference.h"
#include "ProgramLayout.h"
#include "SobelFilter.h"
#include "TestDevice.h"
#include "TestImages.h"

#include <gtest/gtest.h>

using namespace chainSettings;

namespace {

// The order matters: callsOfRun expects windows to be created, shown and destroyed in this
// sequence.
const std::vector<std::string> windowNames{"preview", "converted", "edge", "effect"};

// The image must be continuous and own its whole buffer, since datastart and dataend span the
// buffer and not a view into it.
reference::Bytes bytesOf(const cv::Mat& image)
{
    EXPECT_TRUE(image.isContinuous());
    return reference::Bytes(image.datastart, image.dataend);
}

// A copy made past the default allocator, so that a test counting image allocations of the
// program sees none of the recording's.
cv::Mat copyOf(const cv::Mat& image)
{
    cv::Mat copy;
    // Has to be set before copyTo, which allocates the pixels through it.
    copy.allocator = cv::Mat::getStdAllocator();
    image.copyTo(copy);
    return copy;
}

} // namespace

cv::Mat colourFrame(int width, int height, std::uint32_t seed)
{
    auto bytes = testImages::structured(width, height, 3, seed);
    // The inner Mat only borrows the local bytes, so the clone is what lets the image outlive this
    // function.
    return cv::Mat(height, width, CV_8UC3, bytes.data()).clone();
}

bool sameImage(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type come first because cv::norm raises an error on images that differ in them. A
    // largest difference of 0 means that every sample is equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

ScriptedCamera::ScriptedCamera(bool opened, std::vector<cv::Mat> frames)
    : opened(opened), frames(std::move(frames))
{
}

// A failed read leaves the image untouched and is not counted, so readCount() is the number of
// frames handed out. The opened flag plays no part here.
bool ScriptedCamera::read(cv::OutputArray image)
{
    if (reads == frames.size())
        return false;
    image.assign(frames[reads++]);
    return true;
}

RecordingDisplay::RecordingDisplay(std::vector<int> keys, bool desktop)
    : keys(std::move(keys)), desktop(desktop)
{
}

// Holds one window only: a second call replaces the first.
void RecordingDisplay::closeWindowAtPoll(const std::string& name, std::size_t poll)
{
    closedWindow = name;
    closedFromPoll = poll;
}

void RecordingDisplay::createWindow(const std::string& name)
{
    callLog.push_back("create " + name);
}

void RecordingDisplay::show(const std::string& name, const cv::Mat& image)
{
    callLog.push_back("show " + name);
    // Copied at once, so that a caller reusing its buffer for the next frame cannot change what
    // was recorded.
    shownImages.push_back({name, copyOf(image)});
}

void RecordingDisplay::arrangeWindows(const std::array<std::string, 4>& names, const cv::Size& picture)
{
    arranged.push_back({callLog.size(), names, picture});
}

int RecordingDisplay::pollKey(int delayMilliseconds)
{
    callLog.push_back("poll");
    delays.push_back(delayMilliseconds);
    // Running out of keys fails the test without stopping it, so a key still has to be returned,
    // and reading past the list is avoided.
    if (nextKey == keys.size()) {
        ADD_FAILURE() << "the key poll ran past its script";
        return 'q';
    }
    return keys[nextKey++];
}

bool RecordingDisplay::windowClosed(const std::string& name)
{
    // nextKey is the number of polls answered from the script. With closedFromPoll at 2, the
    // window reads as open after the first poll and as closed once the second has been answered.
    return name == closedWindow && nextKey >= closedFromPoll;
}

void RecordingDisplay::destroyWindow(const std::string& name)
{
    callLog.push_back("destroy " + name);
}

std::vector<cv::Mat> RecordingDisplay::shownIn(const std::string& window) const
{
    std::vector<cv::Mat> images;
    for (const Shown& shown : shownImages)
        if (shown.window == window)
            images.push_back(shown.image);
    return images;
}

// Puts the n-th image of each window into the n-th pass, which relies on every window being shown
// once per pass. Unequal counts fail the test, and the loop then stops at the shortest list: 3
// previews with 2 images in each other window give 2 passes.
std::vector<RecordingDisplay::Pass> RecordingDisplay::passes() const
{
    const auto previews = shownIn("preview");
    const auto converted = shownIn("converted");
    const auto edges = shownIn("edge");
    const auto effects = shownIn("effect");
    EXPECT_TRUE(converted.size() == previews.size() && edges.size() == previews.size() &&
                effects.size() == previews.size());
    std::vector<Pass> result;
    for (std::size_t i = 0; i < previews.size() && i < converted.size() && i < edges.size() && i < effects.size(); ++i)
        result.push_back({previews[i], converted[i], edges[i], effects[i]});
    return result;
}

const FilterChain& testChain()
{
    // By absolute paths: tests of the still image run in working directories of their own.
    const std::string greyFile = (programLayout::sourceDirectory() / greyKernelFile).string();
    const std::string effectFile = (programLayout::sourceDirectory() / effectKernelFile).string();
    // The filters and the chain are built on the first call only and reused by later ones. The
    // chain is declared last, so it is destroyed before the filters it was made from.
    static ImageFilter grey(testDevice(), greyFile, greyKernel, colourPixelBytes, greyPixelBytes, true);
    static SobelFilter sobel(testDevice(), greyFile, sobelKernel, greyPixelBytes, greyPixelBytes, true);
    static EffectFilter effect(testDevice(), effectFile, effectKernel, colourPixelBytes, greyPixelBytes,
                               colourPixelBytes, true);
    static const FilterChain chain{grey, sobel, effect};
    return chain;
}

// Types and sizes are asserted before any pixels are compared. A failed assertion leaves only this
// function, and the calling test carries on.
void expectPassMatchesReference(const RecordingDisplay::Pass& pass)
{
    const int width = pass.preview.cols;
    const int height = pass.preview.rows;
    ASSERT_EQ(pass.preview.type(), CV_8UC3);
    ASSERT_EQ(pass.converted.type(), CV_8UC1);
    ASSERT_EQ(pass.edge.type(), CV_8UC1);
    ASSERT_EQ(pass.effect.type(), CV_8UC3);
    for (const cv::Mat* result : {&pass.converted, &pass.edge, &pass.effect})
        ASSERT_EQ(result->size(), pass.preview.size());
    const auto colour = bytesOf(pass.preview);
    const auto grey = reference::grey(colour, width, height);
    // Computed from the reference's own grey image, not from pass.converted, so a wrong result of
    // the program never becomes part of what is expected.
    const auto edge = reference::sobel(grey, width, height, FilterChain::edgeParameter);
    EXPECT_EQ(bytesOf(pass.converted), grey);
    EXPECT_EQ(bytesOf(pass.edge), edge);
    EXPECT_EQ(bytesOf(pass.effect), reference::effect(colour, edge, width, height, FilterChain::effectParameter));
}

// Each pass polls before it shows its four images, and one more poll ends the run with nothing
// shown after it. Two passes ending on a key give 4 creates, 2 x 5 calls, 1 poll and 4 destroys,
// 19 in all; without the key there are 15.
std::vector<std::string> callsOfRun(std::size_t passes, bool endsOnKey)
{
    std::vector<std::string> calls;
    for (const std::string& name : windowNames)
        calls.push_back("create " + name);
    for (std::size_t pass = 0; pass < passes; ++pass) {
        calls.push_back("poll");
        for (const std::string& name : windowNames)
            calls.push_back("show " + name);
    }
    calls.push_back("poll");
    if (endsOnKey)
        for (const std::string& name : windowNames)
            calls.push_back("destroy " + name);
    return calls;
}

// The old folder is saved before the change. The working directory belongs to the whole process,
// so nested objects must end in reverse order to restore it properly.
WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder)
    : previous(std::filesystem::current_path())
{
    std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory()
{
    std::filesystem::current_path(previous);
}

LoopResult runLoop(cv::VideoCapture& camera, ProgramWindows& display)
{
    const FilterChain& chain = testChain(); // the device line of its first use is no loop output
    // GoogleTest allows one capture of standard error at a time, so runLoop must not be called
    // while a test has its own running.
    testing::internal::CaptureStderr();
    const int status = runFrameLoop(camera, display, chain);
    return {status, testing::internal::GetCapturedStderr()};
}
