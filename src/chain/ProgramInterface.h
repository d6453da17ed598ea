#pragma once

#include "CheckCall.h"
#include "DeviceInterface.h"

#include <CL/opencl.hpp>

#include <istream>
#include <string>

// One OpenCL C program, built for the shared device, and the one kernel taken from it.
class ProgramInterface {
public:
    // With fromFile, source is the path of the kernel file; otherwise it is the program text.
    ProgramInterface(const DeviceInterface& device, const std::string& source,
                     const std::string& kernelName, bool fromFile);
    ProgramInterface(const ProgramInterface&) = delete;
    ProgramInterface& operator=(const ProgramInterface&) = delete;
    virtual ~ProgramInterface() = default;

    template <typename T>
    void setKernelArg(cl_uint num, const T& argument)
    {
        CHECK_CALL(kernel.setArg(num, argument));
    }

    cl::Kernel& getKernel();
    void waitForQueuedWork() { deviceInterface.waitForQueuedWork(); }

    // The stream's lines, each ended by exactly one line feed (a carriage return before the
    // line feed belongs to the line end).
    static std::string readProgramText(std::istream& inputStream);

protected:
    DeviceInterface deviceInterface;
    cl::Kernel kernel;

private:
    void loadProgramFile(const std::string& source, const std::string& kernelName);
    void createKernel(const std::string& source, const std::string& kernelName);
    cl::Program buildProgram(const std::string& source);
};
