// Kernel files that do not hold what the program needs, and kernel arguments the kernel does not
// take: each ends the process with its own exact lines and status 1. And how a kernel file's text
// is read.
#include "ChainSettings.h"
#include "CheckSites.h"
#include "ChildProcess.h"
#include "ImageFilter.h"
#include "ProgramInterface.h"
#include "ProgramLayout.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>

using namespace chainSettings;

namespace {

const checkSites::Site programBuild{"src/chain/ProgramInterface.cpp", "ProgramInterface::buildProgram(",
                                    "errorCode"};
const checkSites::Site kernelCreation{"src/chain/ProgramInterface.cpp", "ProgramInterface::createKernel(",
                                      "errorCode"};
const checkSites::Site argument{"src/chain/ProgramInterface.h", "void setKernelArg(",
                                "kernel.setArg(num, argument)"};

std::string programTextOf(const std::string& fileContent)
{
    std::istringstream stream(fileContent);
    return ProgramInterface::readProgramText(stream);
}

struct ProgramTextCase {
    const char* name;
    std::string fileContent;
    std::string text;
};

void PrintTo(const ProgramTextCase& textCase, std::ostream* out)
{
    *out << textCase.name;
}

const std::string kernelLines = "__kernel void k()\n{\n}\n";

const ProgramTextCase programTextCases[] = {
    {"LineFeeds", kernelLines, kernelLines},
    {"CarriageReturns", "__kernel void k()\r\n{\r\n}\r\n", kernelLines},
    {"NoFinalLineFeed", "__kernel void k()\n{\n}", kernelLines},
    {"CarriageReturnsAndNoFinalLineFeed", "__kernel void k()\r\n{\r\n}", kernelLines},
    {"EmptyStream", "", ""},
    {"EmptyLinesStay", "a\n\n\nb\n", "a\n\n\nb\n"},
    {"EmptyLinesWithCarriageReturnsStay", "\r\n\r\na\r\n\r\n", "\n\na\n\n"},
    {"OneEmptyLine", "\n", "\n"},
};

class ProgramText : public ::testing::TestWithParam<ProgramTextCase> {};

// Each line ends in exactly one line feed, a carriage return before it belonging to the line end.
TEST_P(ProgramText, IsTheLinesEachEndedByOneLineFeed)
{
    EXPECT_EQ(programTextOf(GetParam().fileContent), GetParam().text)
        << ::testing::PrintToString(GetParam().fileContent);
}

INSTANTIATE_TEST_SUITE_P(FileContents, ProgramText, ::testing::ValuesIn(programTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the program in a scratch folder whose kernel file holds `content` instead.
ProcessResult runWithKernelFile(const char* kernelFile, const std::string& content)
{
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    std::ofstream(folder.path() / kernelFile, std::ios::binary) << content;
    return programLayout::runProgram(folder.path(), {"DISPLAY="});
}

TEST(KernelFile, CompileErrorPrintsTheBuildLogThenTheReport)
{
    const ProcessResult result = runWithKernelFile(greyKernelFile,
                                                   "__kernel void grey(__global uchar* out)\n"
                                                   "{\n"
                                                   "    out[0] = undeclaredValue;\n"
                                                   "}\n");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardOutput, "");

    // PoCL's compiler writes its own count of errors before the program's heading.
    const std::string deviceLine = "Found: CPU device.\n";
    const std::string heading = "OpenCL build error:\n";
    const std::string ending =
        "\n" + checkSites::report(programBuild, CL_BUILD_PROGRAM_FAILURE) + "\n";
    const std::string& errors = result.standardError;
    const std::size_t headingAt = errors.find(heading);
    ASSERT_NE(headingAt, std::string::npos) << errors;
    ASSERT_GE(errors.size(), headingAt + heading.size() + ending.size()) << errors;
    EXPECT_EQ(errors.substr(0, deviceLine.size()), deviceLine);
    const std::string runtimeLines =
        errors.substr(deviceLine.size(), headingAt - std::min(headingAt, deviceLine.size()));
    EXPECT_EQ(runtimeLines.find("FAILED CALL"), std::string::npos) << runtimeLines;
    EXPECT_EQ(errors.substr(errors.size() - ending.size()), ending);
    // The log of device 0 between them; the Sobel filter, built next from the same file, never is.
    const std::string log = errors.substr(
        headingAt + heading.size(), errors.size() - headingAt - heading.size() - ending.size());
    EXPECT_NE(log.find("undeclaredValue"), std::string::npos) << log;
    EXPECT_EQ(log.find("OpenCL build error:"), std::string::npos) << log;
    EXPECT_EQ(log.find("FAILED CALL"), std::string::npos) << log;
}

TEST(KernelFile, FileWithoutTheKernelNameReportsTheKernelCreation)
{
    const ProcessResult result = runWithKernelFile(
        effectKernelFile,
        "__kernel void notTheEffect(__global uchar* out)\n{\n    out[0] = 1;\n}\n");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              "Found: CPU device.\n" + checkSites::report(kernelCreation, CL_INVALID_KERNEL_NAME) +
                  "\n");
    EXPECT_EQ(result.standardOutput, "");
}

// Something at the kernel file's path that is not a regular file the program may read to its end.
struct UnreadableKernelFile {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    // The program's command line before its own path.
    std::vector<std::string> commandPrefix;
};

void PrintTo(const UnreadableKernelFile& file, std::ostream* out)
{
    *out << file.name;
}

void writeKernelText(const std::filesystem::path& path)
{
    std::ofstream(path) << "__kernel void grey(__global uchar* out)\n{\n}\n";
}

// Root reads a file whatever its mode, unless it gives up its capabilities to override modes.
std::vector<std::string> withoutOverridingFileModes()
{
    if (geteuid() != 0)
        return {};
    return {"setpriv", "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", "--"};
}

const UnreadableKernelFile unreadableKernelFiles[] = {
    {"Directory", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); },
     {}},
    {"FifoWithoutWriter",
     [](const std::filesystem::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
     {}},
    {"NoReadPermission",
     [](const std::filesystem::path& path) {
         writeKernelText(path);
         std::filesystem::permissions(path, std::filesystem::perms::none);
     },
     withoutOverridingFileModes()},
    // Reading a process's memory from address 0 fails: a file that opens and then cannot be read.
    {"ReadError",
     [](const std::filesystem::path& path) { std::filesystem::create_symlink("/proc/self/mem", path); },
     {}},
};

class UnreadableKernelFileTest : public ::testing::TestWithParam<UnreadableKernelFile> {};

TEST_P(UnreadableKernelFileTest, EndsAtOnceWithTheLineForAFileItCannotRead)
{
    const UnreadableKernelFile& file = GetParam();
    ScratchDirectory folder;
    programLayout::addKernelFiles(folder.path());
    programLayout::addPreviewImage(folder.path());
    const std::filesystem::path path = folder.path() / greyKernelFile;
    std::filesystem::remove(path);
    file.make(path);

    std::vector<std::string> command = file.commandPrefix;
    command.push_back(programLayout::programPath());
    const ProcessResult result =
        runToEnd(command, folder.path(), {"DISPLAY="}, std::chrono::seconds(30));
    EXPECT_FALSE(result.timedOut);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError,
              "Found: CPU device.\ncould not open file src/greyImageFilters.cl -- wrong CWD?\n");
    EXPECT_EQ(result.standardOutput, "");
}

INSTANTIATE_TEST_SUITE_P(NotARegularReadableFile, UnreadableKernelFileTest,
                         ::testing::ValuesIn(unreadableKernelFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The regular expression that matches text literally (POSIX extended syntax).
std::string literally(const std::string& text)
{
    std::string pattern;
    for (const char c : text) {
        if (std::string("\\.^$|()[]{}*+?").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

const char* const argumentsKernel =
    "__kernel void takesFour(__global const uchar* input, __global uchar* output, int width,\n"
    "                        int height)\n"
    "{\n"
    "}\n";

struct BadArgument {
    const char* name;
    std::function<void(ImageFilter&)> set;
    cl_int status;
};

void PrintTo(const BadArgument& bad, std::ostream* out)
{
    *out << bad.name;
}

const BadArgument badArguments[] = {
    {"IndexOneBeyondTheLast", [](ImageFilter& f) { f.setKernelArg(4, cl_int{1}); },
     CL_INVALID_ARG_INDEX},
    {"IndexFarBeyond", [](ImageFilter& f) { f.setKernelArg(100, cl_float{1}); },
     CL_INVALID_ARG_INDEX},
    {"DoubleForAnInteger", [](ImageFilter& f) { f.setKernelArg(2, cl_double{1}); },
     CL_INVALID_ARG_SIZE},
    {"IntegerForABuffer", [](ImageFilter& f) { f.setKernelArg(0, cl_int{1}); },
     CL_INVALID_ARG_SIZE},
};

class KernelArgument : public ::testing::TestWithParam<BadArgument> {};

TEST_P(KernelArgument, TheKernelRefusesEndsWithTheReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BadArgument& bad = GetParam();
    // A text of its own for each case: the cases run side by side, and PoCL's kernel cache is not
    // safe for processes that build the same source at the same time.
    const std::string text = argumentsKernel + std::string("__kernel void ") + bad.name + "() {}\n";
    ImageFilter filter(testDevice(), text, "takesFour", 1, 1, false);
    EXPECT_EXIT(bad.set(filter), ::testing::ExitedWithCode(1),
                literally(checkSites::report(argument, bad.status) + "\n") + "$");
}

INSTANTIATE_TEST_SUITE_P(Refused, KernelArgument, ::testing::ValuesIn(badArguments),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
