/*
 * Turns OpenCL source, passed as text or read from a file, into a kernel. Both ways meet in
 * createKernel, which needs the program built before it can look the kernel up by name. A file
 * that cannot be opened ends the process.
 */
#include "ProgramInterface.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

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
    while (std::getline(inputStream, programLine)) {
        // getline removes only the '\n', so a file with Windows line ends would keep its '\r':
        // "a\r\nb" comes out as "a\nb\n".
        if (!programLine.empty() && programLine.back() == '\r')
            programLine.pop_back();
        programText += programLine;
        programText += '\n';
    }
    return programText;
}

void ProgramInterface::loadProgramFile(const std::string& source, const std::string& kernelName)
{
    std::ifstream inputStream(source);
    if (!inputStream) {
        std::cerr << "could not open file " << source << " -- wrong CWD?" << std::endl;
        std::exit(EXIT_FAILURE);
    }
    createKernel(readProgramText(inputStream), kernelName);
}

void ProgramInterface::createKernel(const std::string& source, const std::string& kernelName)
{
    // The program may go out of scope here, as an OpenCL kernel holds its own reference to it.
    const cl::Program program = buildProgram(source);
    kernel = cl::Kernel(program, kernelName.c_str(), &errorCode);
    CHECK_CALL(errorCode);
}

cl::Program ProgramInterface::buildProgram(const std::string& source)
{
    cl::Program program(deviceInterface.getContext(), source, false, &errorCode);
    if (errorCode == CL_SUCCESS)
        errorCode = clBuildProgram(program(), 0, nullptr, "", nullptr, nullptr);
    // The log is printed before CHECK_CALL gets the status. Fetching it leaves errorCode alone, so
    // the build's failure is what gets checked, even when no log can be had.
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
