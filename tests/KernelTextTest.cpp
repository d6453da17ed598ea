// The program text that reaches the OpenCL runtime from kernel files written in other ways, seen
// through the fault layer's log of clCreateProgramWithSource.
#include "ChainSettings.h"
#include "CheckSites.h"
#include "ChildProcess.h"
#include "FaultInjection.h"
#include "ProgramLayout.h"
#include "TextHash.h"
#include "VirtualDisplay.h"

#include <CL/cl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace chainSettings;

namespace {

using namespace std::chrono_literals;
using faultInjection::LoggedCall;

// Binary mode keeps every byte as it is on disk, so the lengths and hashes taken from this text
// are those of the file itself.
std::string contentOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Expects text without carriage returns, since one already before a line feed would be doubled.
// "a\nb\n", 4 bytes, becomes "a\r\nb\r\n", 6 bytes.
std::string withCarriageReturns(const std::string& text)
{
    std::string result;
    for (const char c : text)
        result += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return result;
}

// The hash is compared with the log's field as text, so leading zeros count: always 16 digits, and
// the array's 17th place holds the terminating null.
std::string hashOf(const std::string& text)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx",
                  textHash::extend(textHash::start, text.data(), text.size()));
    return hex;
}

TEST(KernelText, CarriageReturnLineEndsBuildTheSameTextAndRun)
{
    const std::filesystem::path sources = programLayout::sourceDirectory();
    const std::string greyText = contentOf(sources / greyKernelFile);
    const std::string effectText = contentOf(sources / effectKernelFile);
    // What the rest of the test rests on: with no carriage return and a final line feed in the
    // originals, the text the program rebuilds from the altered files must equal them byte for
    // byte.
    for (const std::string& text : {greyText, effectText}) {
        ASSERT_EQ(text.find('\r'), std::string::npos);
        ASSERT_EQ(text.back(), '\n');
    }

    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    std::ofstream(folder.path() / greyKernelFile, std::ios::binary)
        << withCarriageReturns(greyText);
    // This one also lacks the line end of its last line.
    std::string effectWithCarriageReturns = withCarriageReturns(effectText);
    // Drops exactly the final "\r\n". The program puts one line feed back after the last line, so
    // the whole original text is still expected.
    effectWithCarriageReturns.resize(effectWithCarriageReturns.size() - 2);
    std::ofstream(folder.path() / effectKernelFile, std::ios::binary) << effectWithCarriageReturns;

    VirtualDisplay display;
    const std::filesystem::path logFile = folder.path() / "opencl.log";
    std::vector<std::string> environment = faultInjection::environment(std::nullopt, logFile);
    environment.push_back(display.environmentEntry());
    ChildProcess program({programLayout::programPath()}, folder.path(), environment);
    // All four windows must be there before the key is sent: the key goes to one of them and is
    // what ends the loop with status 0.
    ASSERT_TRUE(display.waitForWindows({"preview", "converted", "edge", "effect"}, program, 60s))
        << program.standardErrorSoFar();
    display.pressKey(display.windowsNamed("effect").front(), "space");
    const ProcessResult result = program.wait(30s);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Found: CPU device.\nNo camera detected\n");

    // Read only after the program has ended, when no more calls can be added to the log.
    const auto programs =
        faultInjection::callsOf(faultInjection::readLog(logFile), "clCreateProgramWithSource");
    ASSERT_EQ(programs.size(), 3u);
    // The grey kernel file is built twice, for the grey filter and then the Sobel filter, and the
    // effect file last. The size check above keeps the index within these three.
    const std::string expected[] = {greyText, greyText, effectText};
    for (std::size_t i = 0; i < programs.size(); ++i) {
        // A carriage return left in would add one byte for each line, and a missing last line feed
        // would take one away. The hash also catches changes that keep the length.
        EXPECT_EQ(programs[i].field("length"), std::to_string(expected[i].size())) << i;
        EXPECT_EQ(programs[i].field("hash"), hashOf(expected[i])) << i;
    }
}

// An empty file reaches the runtime as an empty text; whichever step refuses it reports through
// its own check.
TEST(KernelText, EmptyFileIsReportedByTheStepThatRefusesIt)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    // Opening with trunc is enough to empty the copy already in the folder; nothing is written.
    std::ofstream(folder.path() / effectKernelFile, std::ios::trunc);
    const std::filesystem::path logFile = folder.path() / "opencl.log";
    std::vector<std::string> environment = faultInjection::environment(std::nullopt, logFile);
    environment.push_back("DISPLAY=");

    const ProcessResult result = programLayout::runProgram(folder.path(), environment);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");

    const std::vector<LoggedCall> log = faultInjection::readLog(logFile);
    const auto programs = faultInjection::callsOf(log, "clCreateProgramWithSource");
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[2].field("length"), "0");
    // Finds the first failed call. Not every logged call has a status, so its presence is checked
    // before it is read. clGetDeviceIDs is left out because it also returns an error when a
    // platform merely has no device of the type asked for, which need not end the program.
    const auto failed = std::find_if(log.begin(), log.end(), [](const LoggedCall& call) {
        return call.fields.count("status") && call.field("status") != "0" &&
            call.entryPoint != "clGetDeviceIDs";
    });
    ASSERT_NE(failed, log.end()) << result.standardError;
    // A kernel creation names its program in a field of its own; for the other steps the handle is
    // the program itself.
    const std::string program =
        failed->entryPoint == "clCreateKernel" ? failed->field("program") : failed->field("handle");
    // Ties the failure to the empty text, the third program, and not to one of the two grey ones.
    // If creating the program is what failed, there is no earlier handle to compare.
    if (failed->entryPoint != "clCreateProgramWithSource") {
        EXPECT_EQ(program, programs[2].field("handle")) << failed->entryPoint;
    }
    const long status = std::stol(failed->field("status"));
    // Creating the program from its source and building it share one check site, so only
    // clCreateKernel maps to the other.
    const bool inBuild = failed->entryPoint != "clCreateKernel";
    const checkSites::Site site{"src/chain/ProgramInterface.cpp",
                                inBuild ? "ProgramInterface::buildProgram("
                                        : "ProgramInterface::createKernel(",
                                "errorCode"};
    const std::string report = checkSites::report(site, status) + "\n";
    // A build failure prints the compiler's log between heading and report. That text depends on
    // the runtime, so only the start and the end are compared; any other status leaves nothing in
    // between and is compared whole.
    if (status == CL_BUILD_PROGRAM_FAILURE) {
        EXPECT_EQ(result.standardError.rfind("Found: CPU device.\nOpenCL build error:\n", 0), 0u);
        EXPECT_EQ(result.standardError.substr(result.standardError.size() - report.size()), report);
    } else {
        EXPECT_EQ(result.standardError, "Found: CPU device.\n" + report) << failed->entryPoint;
    }
}

} // namespace
