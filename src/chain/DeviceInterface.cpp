/*
 * Finds the OpenCL devices and sets up the context and command queue over them, all during
 * construction. Platforms are searched by device type, the devices found share one context, and
 * the queue is opened on the first. Finding no device, or failing to open the queue, ends the
 * program.
 */
#include "DeviceInterface.h"

#include "CheckCall.h"
#include "ProgramExit.h"

#include <cassert>
#include <cstdlib>
#include <iostream>
#include <utility>

DeviceInterface::DeviceInterface()
{
    createContext();
}

cl::Context& DeviceInterface::getContext()
{
    return context;
}

cl::CommandQueue& DeviceInterface::getQueue()
{
    return queue;
}

cl::Device& DeviceInterface::getDevice(cl_uint i)
{
    assert(devices.size()>i);
    return devices[i];
}

void DeviceInterface::waitForQueuedWork()
{
    // The raw handle is null until createContext has made the queue; then there is nothing to wait
    // for.
    if (queue())
        queue.finish();
}

void DeviceInterface::createContext()
{
    devices = findDevices();
    if (devices.empty()) {
        // Without a device there is no context or queue to build the kernels on.
        std::cerr << "no OpenCL GPU, accelerator or CPU device to run on -- is an OpenCL driver installed?"
                  << std::endl;
        exitProgram(EXIT_FAILURE);
    }
    // One context can span these devices because they all come from a single platform.
    context = cl::Context(devices);
    queue = cl::CommandQueue(context, getDevice(0), 0, &errorCode);
    CHECK_CALL(errorCode);
}

std::vector<cl::Device> DeviceInterface::findDevices()
{
    std::cerr << "Found: ";
    std::vector<cl::Device> devices;
    // CPUs are tried only after every platform lacks a GPU or accelerator: a GPU on the second
    // platform beats a CPU on the first.
    if (getDevicesOfType(CL_DEVICE_TYPE_GPU | CL_DEVICE_TYPE_ACCELERATOR, devices))
        std::cerr << "GPU/ACCELERATOR device." << std::endl;
    else if (getDevicesOfType(CL_DEVICE_TYPE_CPU, devices))
        std::cerr << "CPU device." << std::endl;
    else
        std::cerr << "NO device." << std::endl;
    return devices;
}

bool DeviceInterface::getDevicesOfType(cl_device_type devType, std::vector<cl::Device>& deviceVector)
{
    std::vector<cl::Platform> platforms;
    CHECK_CALL(cl::Platform::get(&platforms));
    for (auto pit = platforms.begin(); pit != platforms.end(); ++pit) {
        // A platform without a device of this type answers CL_DEVICE_NOT_FOUND: no failure.
        const cl_int status =
            CHECK_CALL_ALLOWING(pit->getDevices(devType, &deviceVector), CL_DEVICE_NOT_FOUND);
        if (status == CL_SUCCESS && !deviceVector.empty())
            return true;
    }
    return false;
}
