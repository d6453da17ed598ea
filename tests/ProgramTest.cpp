// The real program, started from scratch working directories.
#include "AddressSpaceLimit.h"
#include "AvailableMemory.h"
#include "ChildProcess.h"
#include "FrameLoopStandIns.h"
#include "MemoryRoom.h"
#include "PictureFiles.h"
#include "ProcessStatus.h"
#include "ProgramLayout.h"
#include "StillImageFiles.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using pictureFiles::pngHeaderOnly;

const std::vector<std::string> windowTitles{"preview", "converted", "edge", "effect"};

// The real program on the still picture, in a scratch folder, under a display of its own.
struct StillPictureRun {
    StillPictureRun()
    {
        programLayout::addKernelFiles(folder.path());
        programLayout::addPreviewImage(folder.path());
        program.emplace(std::vector<std::string>{programLayout::programPath()}, folder.path(),
                        std::vector<std::string>{display.environmentEntry()});
    }

    ScratchDirectory folder;
    VirtualDisplay display;
    std::optional<ChildProcess> program; // started once the folder holds what it reads
};

// Ended as the user ends it: status 0, and no line but the device's and the missing camera's.
void expectEndedByTheUser(const ProcessResult& result)
{
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
    EXPECT_EQ(result.standardOutput, "");
}

TEST(Program, ShowsFourWindowsUntilAKeyIsPressed)
{
    StillPictureRun run;
    ASSERT_TRUE(run.display.waitForWindows(windowTitles, *run.program, 60s)) << run.program->standardErrorSoFar();
    for (const std::string& title : windowTitles)
        EXPECT_EQ(run.display.windowsNamed(title).size(), 1u) << title;
    EXPECT_TRUE(run.program->running());

    run.display.pressKey(run.display.windowsNamed("effect").front(), "space");
    const ProcessResult result = run.program->wait(30s);
    EXPECT_FALSE(result.timedOut);
    expectEndedByTheUser(result);
}

// Closing any window with the window manager's close button ends the program as a key does.
class ClosedWindow : public testing::TestWithParam<std::string> {};

TEST_P(ClosedWindow, EndsTheProgramAsAKeyDoes)
{
    StillPictureRun run;
    ASSERT_TRUE(run.display.waitForWindows(windowTitles, *run.program, 60s)) << run.program->standardErrorSoFar();
    ASSERT_TRUE(run.display.closeWindow(run.display.windowsNamed(GetParam()).front()));
    const ProcessResult result = run.program->wait(30s);
    EXPECT_FALSE(result.timedOut) << "the closed window came back";
    expectEndedByTheUser(result);
}

INSTANTIATE_TEST_SUITE_P(Windows, ClosedWindow, testing::ValuesIn(windowTitles),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(Program, EndsWithStatusThreeWithoutPreviewImage)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    const ProcessResult result = programLayout::runProgram(folder.path(), {"DISPLAY="});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 3);
    // Without a display a window could not be made without an error line: there is none.
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");
    EXPECT_EQ(result.standardOutput, "");
}

TEST(Program, NamesTheKernelFileWhenStartedAwayFromTheSources)
{
    ScratchDirectory folder;
    programLayout::addPreviewImage(folder.path());
    const ProcessResult result = programLayout::runProgram(folder.path(), {"DISPLAY="});
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              "Found: CPU device.\ncould not open file src/greyImageFilters.cl -- wrong CWD?\n");
    EXPECT_EQ(result.standardOutput, "");
}

// The program leaves PoCL's worker threads where the system puts them: they stay within the
// processors the program was confined to, and are not pinned unless the user asks PoCL for it
// (POCL_AFFINITY=1 pins them to processors 0, 1, ... whatever the program was confined to).
TEST(Program, LeavesPoclsWorkersOnTheProcessorsItWasGiven)
{
    if (sysconf(_SC_NPROCESSORS_ONLN) < 2)
        GTEST_SKIP() << "needs two processors";
    struct Case {
        const char* name;
        std::vector<std::string> commandPrefix;
        std::vector<std::string> environment;
        bool workersPinned;
    };
    const std::vector<Case> cases{
        {"every processor", {}, {"POCL_AFFINITY="}, false},
        {"confined to processor 0", {"/usr/bin/taskset", "-c", "0"}, {"POCL_AFFINITY="}, false},
        {"the user's POCL_AFFINITY=1", {}, {"POCL_AFFINITY=1"}, true},
    };
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    VirtualDisplay display;
    for (const Case& c : cases) {
        std::vector<std::string> command = c.commandPrefix;
        command.push_back(programLayout::programPath());
        std::vector<std::string> environment = c.environment;
        environment.push_back(display.environmentEntry());
        ChildProcess program(command, folder.path(), environment);
        ASSERT_TRUE(display.waitForWindows(windowTitles, program, 60s)) << c.name << program.standardErrorSoFar();
        const std::vector<std::string> lists = threadProcessorLists(program.processId());
        const auto onOneProcessor = [](const std::string& list) {
            return list.find_first_of(",-") == std::string::npos;
        };
        const long pinned = std::count_if(lists.begin(), lists.end(), onOneProcessor);
        if (c.workersPinned) {
            EXPECT_GE(pinned, 2) << c.name;
        } else if (!c.commandPrefix.empty()) {
            EXPECT_EQ(std::count(lists.begin(), lists.end(), "0"), static_cast<long>(lists.size())) << c.name;
        } else {
            EXPECT_EQ(pinned, 0) << c.name;
        }
        display.pressKey(display.windowsNamed("effect").front(), "space");
        EXPECT_EQ(program.wait(30s).exitStatus, 0) << c.name;
    }
}

// A display number no X server answers on.
std::string displayWithoutServer()
{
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
    std::string display;
    std::string lineAfterNoCamera;
};

TEST(Program, EndsWithOneLineOfItsOwnWithoutADesktopOrOnAnImageItCannotLoad)
{
    const std::string noDesktop = "cannot open the windows: no desktop (the X display cannot be reached)\n";
    const auto goodPreview = writesImage(colourFrame(32, 24, 9));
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
    programLayout::addPreviewImage(folder.path());
    // PoCL's remote driver with no server configured: a platform without any device.
    const ProcessResult result = programLayout::runProgram(folder.path(), {"POCL_DEVICES=remote", "DISPLAY="});
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              "Found: NO device.\n"
              "no OpenCL GPU, accelerator or CPU device to run on -- is an OpenCL driver installed?\n");
    EXPECT_EQ(result.standardOutput, "");
}

// A "preview.png" far larger in pixels than on disk, the room the address-space limit leaves
// the program beyond what the test process maps, and the one line the program must end with.
struct HugePicture {
    std::string name;
    PreviewWriter write;
    std::uint64_t room;
    std::string line; // "<room>" stands for any room
};

PreviewWriter writesBytesMadeBy(std::function<std::string()> bytes)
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
        {"one-colour grey PNG of 16383 x 16383", writesBytesMadeBy([] { return pictureFiles::flatGreyPng(16383, 16383, 8); }),
         1536 * mebibyte, useLine + "16383 x 16383 pixels need about 8.0 GiB, more than the <room> available"},
        {"JPEG claiming 12000 x 12000", writesBytesMadeBy([] { return pictureFiles::jpegClaiming(12000, 12000); }),
         1536 * mebibyte, useLine + "12000 x 12000 pixels need about 4.3 GiB, more than the <room> available"},
        // The decoder's own image (3 GiB, 2.5 GiB) does not fit: the image library refuses it.
        {"1-bit PNG of 32768 x 32768, the image library's pixel limit",
         writesBytesMadeBy([] { return pictureFiles::flatGreyPng(32768, 32768, 1); }), 1536 * mebibyte,
         "cannot load preview.png: the image library refused it (Failed to allocate 3221225472 bytes)"},
        {"JPEG claiming 30000 x 30000", writesBytesMadeBy([] { return pictureFiles::jpegClaiming(30000, 30000); }),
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
        EXPECT_TRUE(matchesWithAnyRoom(result.standardError, "Found: CPU device.\n" + noCameraLine + picture.line + "\n"));
        EXPECT_EQ(result.standardOutput, "");
    }
}

} // namespace
