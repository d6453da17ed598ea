/*
 * Turns OpenCL C source, given as text or as a file path, into a built program and one kernel. For
 * a path, loadProgramFile reads the whole file, normalises its line ends and hands the text to
 * createKernel, which the text route calls directly. createKernel lets buildProgram compile it and
 * keeps only the kernel. OpenCL statuses pass through errorCode to CHECK_CALL, while an unreadable
 * file ends the process through exitProgram.
 */
#include "ProgramInterface.h"

#include "ProgramExit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

class OpenFile {
public:
    explicit OpenFile(const std::string& path)
        // Without O_NONBLOCK, opening a FIFO would wait for a writer.
        : descriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    // A copy would close the same descriptor a second time.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile()
    {
        if (descriptor >= 0)
            close(descriptor);
    }

    bool isRegularFile() const
    {
        // Asks the open descriptor, not the path, so the file tested is the very one readAll
        // reads.
        struct stat status {};
        return descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    }

    // The rest of the file; nothing when a read fails part-way.
    std::optional<std::string> readAll() const
    {
        std::string content;
        std::array<char, 65536> chunk{};
        for (;;) {
            const ssize_t count = read(descriptor, chunk.data(), chunk.size());
            if (count == 0)
                return content;
            // A short read is no error: the loop goes on until read returns 0. A call interrupted
            // by a signal is retried.
            if (count > 0)
                content.append(chunk.data(), static_cast<std::size_t>(count));
            else if (errno != EINTR)
                return std::nullopt;
        }
    }

private:
    int descriptor;
};

// The whole content of a regular file that can be read to its end; nothing for anything else
// (missing, a directory, a FIFO or a device, no permission, a read error).
std::optional<std::string> regularFileContent(const std::string& path)
{
    const OpenFile file(path);
    if (!file.isRegularFile())
        return std::nullopt;
    return file.readAll();
}

} // namespace

ProgramInterface::ProgramInterface(const DeviceInterface& device, const std::string& source,
                                   const std::string& kernelName, bool fromFile)
    : deviceInterface(device)
{
    if (fromFile)
        loadProgramFile(source, kernelName);
    else
        createKernel(source, kernelName);
}

cl::Kernel& ProgramInterface::getKernel()
{
    return kernel;
}

std::string ProgramInterface::readProgramText(std::istream& inputStream)
{
    std::string programText;
    std::string programLine;
    // getline drops the line feed and the loop puts one back, so "a\r\nb" becomes "a\nb\n": an
    // unended last line gains one.
    while (std::getline(inputStream, programLine)) {
        if (!programLine.empty() && programLine.back() == '\r')
            programLine.pop_back();
        programText += programLine;
        programText += '\n';
    }
    return programText;
}

void ProgramInterface::loadProgramFile(const std::string& source, const std::string& kernelName)
{
    const std::optional<std::string> content = regularFileContent(source);
    if (!content) {
        std::cerr << "could not open file " << source << " -- wrong CWD?" << std::endl;
        exitProgram(EXIT_FAILURE);
    }
    // exitProgram never returns, so content holds a value here.
    std::istringstream inputStream(*content);
    createKernel(readProgramText(inputStream), kernelName);
}

void ProgramInterface::createKernel(const std::string& source, const std::string& kernelName)
{
    // The local program may go out of scope, because an OpenCL kernel keeps its program alive.
    const cl::Program program = buildProgram(source);
    kernel = cl::Kernel(program, kernelName.c_str(), &errorCode);
    CHECK_CALL(errorCode);
}

cl::Program ProgramInterface::buildProgram(const std::string& source)
{
    cl::Program program(deviceInterface.getContext(), source, false, &errorCode);
    // Skipped when creation failed, so that status is not overwritten. Zero devices and a null
    // list mean every device of the program.
    if (errorCode == CL_SUCCESS)
        errorCode = clBuildProgram(program(), 0, nullptr, "", nullptr, nullptr);
    // The log is printed before CHECK_CALL sees the failure, and is read for device 0 only.
    if (errorCode == CL_BUILD_PROGRAM_FAILURE) {
        std::string buildInfo;
        if (program.getBuildInfo(deviceInterface.getDevice(0), CL_PROGRAM_BUILD_LOG, &buildInfo) !=
            CL_SUCCESS)
            buildInfo.clear();
        std::cerr << "OpenCL build error:\n" << buildInfo << std::endl;
    }
    CHECK_CALL(errorCode);
    return program;
}
