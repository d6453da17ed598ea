#pragma once

#include <CL/opencl.hpp>

#include <vector>

// The devices the program runs on, with the one context over them and the one in-order
// command queue on the first. Copies share the context and the queue.
class DeviceInterface {
public:
    DeviceInterface();
    DeviceInterface(const DeviceInterface& other) = default;
    DeviceInterface& operator=(const DeviceInterface&) = delete;
    virtual ~DeviceInterface() = default;

    cl::Context& getContext();
    cl::CommandQueue& getQueue();
    cl::Device& getDevice(cl_uint i);
    // Waits until the queue has done what was enqueued on it, on the way out after a failure:
    // its own status is not examined, the failure is reported already.
    void waitForQueuedWork();

    // Chooses the devices and writes the device line.
    static std::vector<cl::Device> findDevices();
    // Fills deviceVector from the first platform that has devices of devType.
    static bool getDevicesOfType(cl_device_type devType, std::vector<cl::Device>& deviceVector);

private:
    void createContext();

    std::vector<cl::Device> devices;
    cl::Context context;
    cl::CommandQueue queue;
};
