/*
 * Measures how many cores a paced sequence of OpenCL commands keeps busy when its kernel does next
 * to nothing. It picks a CPU device or a part of it, warms up, then runs passes at a fixed rate
 * and divides the process's CPU time by the time elapsed. A figure is printed only when every
 * checked call succeeded; otherwise the exit status is 1.
 */
#include "Probes.h"


#include <CL/opencl.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Only work item (0, 0) copies a byte; the others just make the test, so what is measured is the
// cost of launching and waking.
const char* const kernelSource =
    "kernel void touch(global const uchar* in, global uchar* out, int width, int height)"
    "{ if (get_global_id(0) == 0 && get_global_id(1) == 0) out[0] = in[0]; }";

// User and system time of all the process's threads, so worker threads inside it count too.
double cpuSecondsSoFar()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The CPU device, or a sub-device of it with units compute units; an empty device when there is none.
cl::Device chosenDevice(int units)
{
    std::vector<cl::Platform> platforms;
    cl::Platform::get(&platforms);
    for (cl::Platform& platform : platforms) {
        std::vector<cl::Device> devices;
        // The first platform with a CPU device decides: if that device can't be split, the result
        // is empty and no later platform is tried.
        if (platform.getDevices(CL_DEVICE_TYPE_CPU, &devices) != CL_SUCCESS || devices.empty())
            continue;
        if (units == 0)
            return devices.front();
        // Asks for a single part of the given size; the first zero ends the counts, the second the
        // property list.
        const cl_device_partition_property byCounts[] = {CL_DEVICE_PARTITION_BY_COUNTS, units,
                                                         CL_DEVICE_PARTITION_BY_COUNTS_LIST_END, 0};
        std::vector<cl::Device> parts;
        if (devices.front().createSubDevices(byCounts, &parts) == CL_SUCCESS && !parts.empty())
            return parts.front();
        return cl::Device();
    }
    return cl::Device();
}

} // namespace

int runWakeProbe(int subDeviceUnits, double seconds)
{
    const cl::Device device = chosenDevice(subDeviceUnits);
    if (device() == nullptr)
        return 1;
    cl_int status = CL_SUCCESS;
    const cl::Context context(device);
    cl::CommandQueue queue(context, device, 0, &status);
    cl::Program program(context, kernelSource);
    if (status != CL_SUCCESS || program.build() != CL_SUCCESS)
        return 1;
    cl::Kernel kernel(program, "touch");
    const int width = 640, height = 480;
    std::vector<unsigned char> colour(width * height * 3), grey(width * height), edge(width * height),
        effect(width * height * 3);
    // Every call's status, so that a probe whose commands failed prints no figure.
    bool succeeded = true;
    const auto check = [&](cl_int result) { succeeded = succeeded && result == CL_SUCCESS; };
    const auto over = [&](std::vector<unsigned char>& memory, cl_mem_flags access) {
        // The buffer uses the vector's own memory, so the vector must neither be resized nor end
        // before it; the vectors are declared earlier and so are destroyed later.
        cl::Buffer buffer(context, access | CL_MEM_USE_HOST_PTR, memory.size(), memory.data(), &status);
        check(status);
        return buffer;
    };
    cl::Buffer colourIn = over(colour, CL_MEM_READ_ONLY), greyOut = over(grey, CL_MEM_WRITE_ONLY),
               greyIn = over(grey, CL_MEM_READ_ONLY), edgeOut = over(edge, CL_MEM_WRITE_ONLY),
               edgeIn = over(edge, CL_MEM_READ_ONLY), effectOut = over(effect, CL_MEM_READ_WRITE);
    const auto stage = [&](cl::Buffer& in, std::vector<unsigned char>& inMemory, cl::Buffer& out,
                           std::vector<unsigned char>& outMemory) {
        // One kernel object serves all three stages, so its arguments are bound anew each time.
        check(kernel.setArg(0, in));
        check(kernel.setArg(1, out));
        check(kernel.setArg(2, width));
        check(kernel.setArg(3, height));
        check(queue.enqueueWriteBuffer(in, CL_TRUE, 0, inMemory.size(), inMemory.data()));
        check(queue.enqueueNDRangeKernel(kernel, cl::NullRange, cl::NDRange(width, height), cl::NullRange));
        check(queue.finish());
        check(queue.enqueueReadBuffer(out, CL_TRUE, 0, outMemory.size(), outMemory.data()));
    };
    // Two transfers in each of three stages and the extra edge upload make the seven.
    const auto pass = [&] {
        stage(colourIn, colour, greyOut, grey);
        stage(greyIn, grey, edgeOut, edge);
        check(queue.enqueueWriteBuffer(edgeIn, CL_TRUE, 0, edge.size(), edge.data()));
        // The same buffer is input and output here, which is why effectOut is made readable and
        // writable.
        stage(effectOut, colour, effectOut, effect); // the colour upload into the effect's buffer
    };
    // Uncounted passes, to keep first-use costs out of the figure.
    for (int warm = 0; warm < 30; ++warm)
        pass();
    const auto period = std::chrono::microseconds(33333);
    const auto start = std::chrono::steady_clock::now();
    const double cpuBefore = cpuSecondsSoFar();
    auto next = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(seconds)) {
        pass();
        // The next start is reckoned from the schedule, not from the end of the pass, so delays
        // don't add up: after a 5 ms pass about 28 ms are slept, and after one of 40 ms the next
        // begins at once.
        next += period;
        std::this_thread::sleep_until(next);
    }
    // The last pass and sleep can run beyond the time asked for, so the division uses the time
    // really taken.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!succeeded)
        return 1;
    // CPU seconds per second are cores: 0.5 s of CPU time over 2 s prints 0.250.
    std::printf("%.3f\n", (cpuSecondsSoFar() - cpuBefore) / elapsed);
    return 0;
}
