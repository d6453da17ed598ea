// The real program among the OpenCL drivers a laptop has installed side by side: Intel's, PoCL's,
// and Mesa's where the release has it. Intel's comes from the release's package unpacked into the
// tests' cache (gpuCompilers/IntelPackage.cmake); with no Intel GPU here it lists no platform, as
// Mesa's rusticl does while no driver of its own is enabled.
#include "CheckSites.h"
#include "ChildProcess.h"
#include "DesktopWindows.h"
#include "OpenClVendors.h"
#include "ProgramLayout.h"
#include "VirtualDisplay.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string intelRuntime = INTEL_ICD_LIBRARY; // empty where the release has no package
const std::vector<std::string> windowTitles{"preview", "converted", "edge", "effect"};

const checkSites::Site platformQuery{"src/chain/DeviceInterface.cpp",
                                     "DeviceInterface::getDevicesOfType(",
                                     "cl::Platform::get(&platforms)"};

std::vector<std::string> mesaRuntimes()
{
    std::vector<std::string> libraries;
    std::istringstream list(MESA_ICD_LIBRARIES);
    for (std::string library; std::getline(list, library, ':');)
        if (!library.empty())
            libraries.push_back(library);
    return libraries;
}

// The program's environment with these drivers: the dynamic linker's account of the libraries it
// loads goes to files named trace.<pid> in traceFolder, so that a test sees Intel's driver load.
std::vector<std::string> driversEnvironment(const fs::path& folder, const std::vector<std::string>& libraries)
{
    openClVendors::writeVendorFolder(folder / "vendors", libraries);
    fs::create_directories(folder / "traces");
    return {"OCL_ICD_VENDORS=" + (folder / "vendors").string(), "LD_LIBRARY_PATH=" INTEL_LIBRARY_PATH,
            "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (folder / "traces" / "trace").string()};
}

bool intelDriverLoaded(const fs::path& folder)
{
    for (const auto& trace : fs::directory_iterator(folder / "traces")) {
        std::ifstream file(trace.path());
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (text.find("calling init: " + intelRuntime + "\n") != std::string::npos)
            return true;
    }
    return false;
}

bool samePicture(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

bool showsSomething(const cv::Mat& picture)
{
    double lowest = 0;
    double highest = 0;
    cv::minMaxLoc(picture.reshape(1), &lowest, &highest);
    return highest > lowest;
}

// What the program's windows show on the still picture, once two screenshots in a row agree.
struct StillPictureRun {
    ProcessResult result;
    std::vector<cv::Mat> windows; // in the order of windowTitles; empty when they never settled
    bool intelLoaded = false;
};

std::vector<cv::Mat> windowPictures(const VirtualDisplay& display, const DesktopWindows& desktop,
                                    pid_t program, const fs::path& shot)
{
    display.screenshot(shot.string());
    const cv::Mat screen = cv::imread(shot.string(), cv::IMREAD_COLOR);
    std::vector<cv::Mat> pictures;
    for (const std::string& title : windowTitles) {
        const cv::Rect area = desktop.clientArea(desktop.windowOf(title, program));
        if (screen.empty() || area.empty() || (area & cv::Rect({}, screen.size())) != area)
            return {};
        pictures.push_back(screen(area).clone());
    }
    return pictures;
}

StillPictureRun runOnStillPicture(const std::vector<std::string>& libraries)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    VirtualDisplay display;
    std::vector<std::string> environment = driversEnvironment(folder.path(), libraries);
    environment.push_back(display.environmentEntry());
    ChildProcess program({programLayout::programPath()}, folder.path(), environment);

    StillPictureRun run;
    const DesktopWindows desktop(display.name());
    if (display.waitForWindows(windowTitles, program, 60s) &&
        desktop.waitUntilSideBySide(windowTitles, program, 60s)) {
        std::vector<cv::Mat> last;
        for (int attempt = 0; attempt < 100 && run.windows.empty(); ++attempt) {
            std::vector<cv::Mat> shown = windowPictures(display, desktop, program.processId(), folder.path() / "screen.png");
            bool settled = !shown.empty() && shown.size() == last.size();
            for (std::size_t i = 0; settled && i < shown.size(); ++i)
                settled = showsSomething(shown[i]) && samePicture(shown[i], last[i]);
            if (settled)
                run.windows = shown;
            last = std::move(shown);
            std::this_thread::sleep_for(200ms);
        }
        display.pressKey(display.windowsNamed("effect").front(), "space");
    }
    run.result = program.wait(30s);
    run.intelLoaded = intelDriverLoaded(folder.path());
    return run;
}

class LaptopDrivers : public testing::Test {
protected:
    void SetUp() override
    {
        if (intelRuntime.empty())
            GTEST_SKIP() << "Intel's driver skipped: " << INTEL_SKIP_REASON;
    }
};

// The loader lists PoCL's platform (and none of Intel's, nor Mesa's); the program takes PoCL's
// CPU and shows what it shows with PoCL alone, pixel for pixel.
TEST_F(LaptopDrivers, IntelBesidePoclLeavesTheChoiceToPoclsCpuAndChangesNoPixel)
{
    const StillPictureRun alone = runOnStillPicture({openClVendors::cpuRuntime()});
    std::vector<std::string> laptop{intelRuntime, openClVendors::cpuRuntime()};
    for (const std::string& mesa : mesaRuntimes())
        laptop.push_back(mesa);
    const StillPictureRun mixed = runOnStillPicture(laptop);

    EXPECT_TRUE(mixed.intelLoaded) << "Intel's driver " << intelRuntime << " was not loaded";
    for (const StillPictureRun* run : {&alone, &mixed}) {
        EXPECT_TRUE(run->result.exited && run->result.exitStatus == 0) << run->result.standardError;
        EXPECT_EQ(run->result.standardError.rfind("Found: CPU device.\n", 0), 0u) << run->result.standardError;
        ASSERT_EQ(run->windows.size(), windowTitles.size()) << "the windows never settled";
    }
    EXPECT_EQ(mixed.result.standardError, alone.result.standardError);
    for (std::size_t i = 0; i < windowTitles.size(); ++i) {
        ASSERT_EQ(mixed.windows[i].size(), alone.windows[i].size()) << windowTitles[i];
        cv::Mat differences;
        cv::absdiff(mixed.windows[i], alone.windows[i], differences);
        // One row for each pixel, its largest difference over the channels.
        cv::Mat largestDifference;
        cv::reduce(differences.reshape(1, static_cast<int>(differences.total())), largestDifference, 1,
                   cv::REDUCE_MAX);
        EXPECT_EQ(cv::countNonZero(largestDifference), 0) << "pixels that differ in " << windowTitles[i];
    }
}

// Intel's driver alone lists no platform: the loader's "no platform" status.
TEST_F(LaptopDrivers, IntelAloneFindsNoPlatform)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    std::vector<std::string> environment = driversEnvironment(folder.path(), {intelRuntime});
    environment.push_back("DISPLAY=");

    const ProcessResult result = programLayout::runProgram(folder.path(), environment);
    EXPECT_TRUE(intelDriverLoaded(folder.path())) << "Intel's driver " << intelRuntime << " was not loaded";
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "Found: " + checkSites::report(platformQuery, -1001) + "\n");
    EXPECT_EQ(result.standardOutput, "");
}

} // namespace
