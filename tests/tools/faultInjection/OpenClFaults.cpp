// A test-only layer between a program and the OpenCL ICD loader, put in front of it with
// LD_PRELOAD. Every entry point below forwards to the next definition (the loader's), except that
// one chosen call fails with a chosen status:
//
//   OPENCL_FAULT_CALL    the entry point to fail, e.g. clCreateBuffer
//   OPENCL_FAULT_AT      "N": its N-th call fails; "N+": its N-th and every later call fails;
//                        several of these separated by commas, e.g. "1,3"
//   OPENCL_FAULT_STATUS  the status it fails with (decimal, any sign)
//   OPENCL_FAULT_LOG     a file that gets one line for each query, creation, build, transfer,
//                        launch, wait and release: "<entry point> call=<n> status=<s> handle=<h>
//                        ...", "<release> handle=<h>"; a launch line names its kernel
//                        (kernel=<k>), a transfer its buffer, size and host memory (buffer=<b>
//                        size=<n> host=<p>), a buffer creation its size, flags and host memory,
//                        a context its first device, that device's type and its platform's name
//                        (spaces as underscores), a queue its device
//
// A failing creator writes the status into its errcode_ret and returns NULL without calling the
// runtime, so there is nothing real to release. The variables are read at every call, so a test
// process may set them before its first OpenCL call. The layer keeps only trivially destructible
// state, so that a handle released at any time, during a process's exit too, finds it whole.
#include "LogLine.h"
#include "NextDefinition.h"
#include "TextHash.h"

#include <CL/cl.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

#define NEXT(name) static const auto next = nextDefinition<decltype(&name)>("openclFaults", #name)

// Counts the calls of one entry point and tells whether this call is the one to fail.
class EntryPoint {
public:
    explicit constexpr EntryPoint(const char* name) : name(name) {}

    // Counts the call; the status to fail it with, if it is chosen.
    std::optional<cl_int> fault()
    {
        lastCall = ++calls;
        const char* chosen = std::getenv("OPENCL_FAULT_CALL");
        const char* at = std::getenv("OPENCL_FAULT_AT");
        const char* status = std::getenv("OPENCL_FAULT_STATUS");
        if (!chosen || !at || !status || std::strcmp(chosen, name) != 0)
            return std::nullopt;
        if (!isChosen(lastCall, at))
            return std::nullopt;
        return static_cast<cl_int>(std::strtol(status, nullptr, 10));
    }

    unsigned long callNumber() const { return lastCall; }
    const char* entryName() const { return name; }

private:
    // at: calls separated by commas, each "N" (the N-th call) or "N+" (the N-th and every later).
    static bool isChosen(unsigned long call, const char* at)
    {
        while (*at) {
            char* rest = nullptr;
            const unsigned long chosen = std::strtoul(at, &rest, 10);
            const bool fromThenOn = *rest == '+';
            if (call == chosen || (fromThenOn && call > chosen))
                return true;
            at = rest + (fromThenOn ? 1 : 0);
            if (*at != ',')
                break;
            ++at;
        }
        return false;
    }

    const char* name;
    std::atomic<unsigned long> calls{0};
    unsigned long lastCall = 0;
};

int logFile()
{
    static std::atomic<int> descriptor{-1};
    if (descriptor == -1) {
        const char* path = std::getenv("OPENCL_FAULT_LOG");
        if (!path)
            return -1;
        descriptor = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    return descriptor;
}

void logLine(const char* format, ...)
{
    const int descriptor = logFile();
    if (descriptor < 0)
        return;
    va_list arguments;
    va_start(arguments, format);
    writeLogLine(descriptor, format, arguments);
    va_end(arguments);
}

void logResult(const EntryPoint& entry, cl_int status, const void* handle)
{
    logLine("%s call=%lu status=%d handle=%p", entry.entryName(), entry.callNumber(), status,
            handle);
}

void logTransfer(const EntryPoint& entry, cl_int status, const void* buffer, size_t size,
                 const void* host)
{
    logLine("%s call=%lu status=%d buffer=%p size=%zu host=%p", entry.entryName(),
            entry.callNumber(), status, buffer, size, host);
}

void logRelease(const char* entryName, const void* handle)
{
    logLine("%s handle=%p", entryName, handle);
}

// The status calls' shared shape: fail without calling the runtime, or forward.
template <typename Forward>
cl_int statusOf(EntryPoint& entry, Forward forward)
{
    if (const std::optional<cl_int> fault = entry.fault())
        return *fault;
    return forward();
}

// The creators' shared shape: fail without calling the runtime, or forward.
template <typename Handle, typename Forward>
Handle create(EntryPoint& entry, cl_int& status, cl_int* errcodeRet, Forward forward)
{
    status = CL_SUCCESS;
    Handle handle = nullptr;
    if (const std::optional<cl_int> fault = entry.fault())
        status = *fault;
    else
        handle = forward(&status);
    if (errcodeRet)
        *errcodeRet = status;
    return handle;
}

// The hash and length of the whole program text, all strings one after another.
unsigned long long programTextHash(cl_uint count, const char** strings, const size_t* lengths,
                                   size_t& totalLength)
{
    unsigned long long hash = textHash::start;
    totalLength = 0;
    for (cl_uint i = 0; i < count; ++i) {
        const size_t length = lengths && lengths[i] ? lengths[i] : std::strlen(strings[i]);
        hash = textHash::extend(hash, strings[i], length);
        totalLength += length;
    }
    return hash;
}

EntryPoint getPlatformIds{"clGetPlatformIDs"};
EntryPoint getDeviceIds{"clGetDeviceIDs"};
EntryPoint createContext{"clCreateContext"};
EntryPoint createCommandQueue{"clCreateCommandQueue"};
EntryPoint createProgramWithSource{"clCreateProgramWithSource"};
EntryPoint buildProgram{"clBuildProgram"};
EntryPoint createKernel{"clCreateKernel"};
EntryPoint setKernelArg{"clSetKernelArg"};
EntryPoint createBuffer{"clCreateBuffer"};
EntryPoint enqueueWriteBuffer{"clEnqueueWriteBuffer"};
EntryPoint enqueueNdRangeKernel{"clEnqueueNDRangeKernel"};
EntryPoint finish{"clFinish"};
EntryPoint enqueueReadBuffer{"clEnqueueReadBuffer"};
EntryPoint releaseContext{"clReleaseContext"};
EntryPoint releaseCommandQueue{"clReleaseCommandQueue"};
EntryPoint releaseProgram{"clReleaseProgram"};
EntryPoint releaseKernel{"clReleaseKernel"};
EntryPoint releaseMemObject{"clReleaseMemObject"};
EntryPoint releaseDevice{"clReleaseDevice"};

// A release that may be made to fail; it is logged before it is forwarded.
template <typename Handle, typename Release>
cl_int release(EntryPoint& entry, Handle handle, Release next)
{
    logRelease(entry.entryName(), handle);
    return statusOf(entry, [&] { return next(handle); });
}

} // namespace

extern "C" {

CL_API_ENTRY cl_int CL_API_CALL clGetPlatformIDs(cl_uint num_entries, cl_platform_id* platforms,
                                                 cl_uint* num_platforms)
{
    NEXT(clGetPlatformIDs);
    const cl_int status =
        statusOf(getPlatformIds, [&] { return next(num_entries, platforms, num_platforms); });
    logResult(getPlatformIds, status, nullptr);
    return status;
}

CL_API_ENTRY cl_int CL_API_CALL clGetDeviceIDs(cl_platform_id platform, cl_device_type device_type,
                                               cl_uint num_entries, cl_device_id* devices,
                                               cl_uint* num_devices)
{
    NEXT(clGetDeviceIDs);
    const cl_int status = statusOf(getDeviceIds, [&] {
        return next(platform, device_type, num_entries, devices, num_devices);
    });
    logLine("clGetDeviceIDs call=%lu status=%d platform=%p type=%llu", getDeviceIds.callNumber(),
            status, static_cast<void*>(platform), static_cast<unsigned long long>(device_type));
    return status;
}

// What the log says of a device: its type and its platform's name, asked of the runtime.
struct DeviceFacts {
    cl_device_id device = nullptr;
    unsigned long long type = 0;
    char platformName[128] = "none";
};

DeviceFacts factsOf(cl_device_id device)
{
    DeviceFacts facts;
    if (!device)
        return facts;
    static const auto deviceInfo =
        nextDefinition<decltype(&clGetDeviceInfo)>("openclFaults", "clGetDeviceInfo");
    static const auto platformInfo =
        nextDefinition<decltype(&clGetPlatformInfo)>("openclFaults", "clGetPlatformInfo");
    facts.device = device;
    cl_device_type type = 0;
    cl_platform_id platform = nullptr;
    if (deviceInfo(device, CL_DEVICE_TYPE, sizeof type, &type, nullptr) == CL_SUCCESS)
        facts.type = type;
    if (deviceInfo(device, CL_DEVICE_PLATFORM, sizeof platform, &platform, nullptr) != CL_SUCCESS ||
        platformInfo(platform, CL_PLATFORM_NAME, sizeof facts.platformName - 1, facts.platformName,
                     nullptr) != CL_SUCCESS)
        std::strcpy(facts.platformName, "unknown");
    std::replace(facts.platformName, facts.platformName + std::strlen(facts.platformName), ' ', '_');
    return facts;
}

CL_API_ENTRY cl_context CL_API_CALL clCreateContext(
    const cl_context_properties* properties, cl_uint num_devices, const cl_device_id* devices,
    void(CL_CALLBACK* pfn_notify)(const char*, const void*, size_t, void*), void* user_data,
    cl_int* errcode_ret)
{
    NEXT(clCreateContext);
    cl_int status = CL_SUCCESS;
    const cl_context context =
        create<cl_context>(createContext, status, errcode_ret, [&](cl_int* s) {
            return next(properties, num_devices, devices, pfn_notify, user_data, s);
        });
    const DeviceFacts first = factsOf(status == CL_SUCCESS && num_devices > 0 ? devices[0] : nullptr);
    logLine("clCreateContext call=%lu status=%d handle=%p devices=%u device=%p type=%llu platform=%s",
            createContext.callNumber(), status, static_cast<void*>(context), num_devices,
            static_cast<void*>(first.device), first.type, first.platformName);
    return context;
}

CL_API_ENTRY cl_command_queue CL_API_CALL
clCreateCommandQueue(cl_context context, cl_device_id device,
                     cl_command_queue_properties properties, cl_int* errcode_ret)
{
    NEXT(clCreateCommandQueue);
    cl_int status = CL_SUCCESS;
    const cl_command_queue queue =
        create<cl_command_queue>(createCommandQueue, status, errcode_ret,
                                 [&](cl_int* s) { return next(context, device, properties, s); });
    logLine("clCreateCommandQueue call=%lu status=%d handle=%p device=%p",
            createCommandQueue.callNumber(), status, static_cast<void*>(queue),
            static_cast<void*>(device));
    return queue;
}

CL_API_ENTRY cl_program CL_API_CALL clCreateProgramWithSource(cl_context context, cl_uint count,
                                                              const char** strings,
                                                              const size_t* lengths,
                                                              cl_int* errcode_ret)
{
    NEXT(clCreateProgramWithSource);
    cl_int status = CL_SUCCESS;
    const cl_program program =
        create<cl_program>(createProgramWithSource, status, errcode_ret,
                           [&](cl_int* s) { return next(context, count, strings, lengths, s); });
    size_t length = 0;
    const unsigned long long hash = programTextHash(count, strings, lengths, length);
    logLine("clCreateProgramWithSource call=%lu status=%d handle=%p length=%zu hash=%016llx",
            createProgramWithSource.callNumber(), status, static_cast<void*>(program), length,
            hash);
    return program;
}

CL_API_ENTRY cl_int CL_API_CALL clBuildProgram(cl_program program, cl_uint num_devices,
                                               const cl_device_id* device_list, const char* options,
                                               void(CL_CALLBACK* pfn_notify)(cl_program, void*),
                                               void* user_data)
{
    NEXT(clBuildProgram);
    const cl_int status = statusOf(buildProgram, [&] {
        return next(program, num_devices, device_list, options, pfn_notify, user_data);
    });
    logResult(buildProgram, status, program);
    return status;
}

CL_API_ENTRY cl_kernel CL_API_CALL clCreateKernel(cl_program program, const char* kernel_name,
                                                  cl_int* errcode_ret)
{
    NEXT(clCreateKernel);
    cl_int status = CL_SUCCESS;
    const cl_kernel kernel = create<cl_kernel>(createKernel, status, errcode_ret, [&](cl_int* s) {
        return next(program, kernel_name, s);
    });
    logLine("clCreateKernel call=%lu status=%d handle=%p program=%p name=%s",
            createKernel.callNumber(), status, static_cast<void*>(kernel),
            static_cast<void*>(program), kernel_name ? kernel_name : "");
    return kernel;
}

// Called for every argument of every launch: counted, not logged.
CL_API_ENTRY cl_int CL_API_CALL clSetKernelArg(cl_kernel kernel, cl_uint arg_index, size_t arg_size,
                                               const void* arg_value)
{
    NEXT(clSetKernelArg);
    return statusOf(setKernelArg, [&] { return next(kernel, arg_index, arg_size, arg_value); });
}

CL_API_ENTRY cl_mem CL_API_CALL clCreateBuffer(cl_context context, cl_mem_flags flags, size_t size,
                                               void* host_ptr, cl_int* errcode_ret)
{
    NEXT(clCreateBuffer);
    cl_int status = CL_SUCCESS;
    const cl_mem buffer = create<cl_mem>(createBuffer, status, errcode_ret, [&](cl_int* s) {
        return next(context, flags, size, host_ptr, s);
    });
    logLine("clCreateBuffer call=%lu status=%d handle=%p size=%zu flags=%#llx host=%p",
            createBuffer.callNumber(), status, static_cast<void*>(buffer), size,
            static_cast<unsigned long long>(flags), host_ptr);
    return buffer;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueWriteBuffer(cl_command_queue queue, cl_mem buffer,
                                                     cl_bool blocking_write, size_t offset,
                                                     size_t size, const void* ptr,
                                                     cl_uint num_events_in_wait_list,
                                                     const cl_event* event_wait_list,
                                                     cl_event* event)
{
    NEXT(clEnqueueWriteBuffer);
    const cl_int status = statusOf(enqueueWriteBuffer, [&] {
        return next(queue, buffer, blocking_write, offset, size, ptr, num_events_in_wait_list,
                    event_wait_list, event);
    });
    logTransfer(enqueueWriteBuffer, status, buffer, size, ptr);
    return status;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueNDRangeKernel(
    cl_command_queue queue, cl_kernel kernel, cl_uint work_dim, const size_t* global_work_offset,
    const size_t* global_work_size, const size_t* local_work_size, cl_uint num_events_in_wait_list,
    const cl_event* event_wait_list, cl_event* event)
{
    NEXT(clEnqueueNDRangeKernel);
    const cl_int status = statusOf(enqueueNdRangeKernel, [&] {
        return next(queue, kernel, work_dim, global_work_offset, global_work_size, local_work_size,
                    num_events_in_wait_list, event_wait_list, event);
    });
    logLine("clEnqueueNDRangeKernel call=%lu status=%d kernel=%p",
            enqueueNdRangeKernel.callNumber(), status, static_cast<void*>(kernel));
    return status;
}

CL_API_ENTRY cl_int CL_API_CALL clFinish(cl_command_queue queue)
{
    NEXT(clFinish);
    const cl_int status = statusOf(finish, [&] { return next(queue); });
    logResult(finish, status, queue);
    return status;
}

CL_API_ENTRY cl_int CL_API_CALL clEnqueueReadBuffer(
    cl_command_queue queue, cl_mem buffer, cl_bool blocking_read, size_t offset, size_t size,
    void* ptr, cl_uint num_events_in_wait_list, const cl_event* event_wait_list, cl_event* event)
{
    NEXT(clEnqueueReadBuffer);
    const cl_int status = statusOf(enqueueReadBuffer, [&] {
        return next(queue, buffer, blocking_read, offset, size, ptr, num_events_in_wait_list,
                    event_wait_list, event);
    });
    logTransfer(enqueueReadBuffer, status, buffer, size, ptr);
    return status;
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseContext(cl_context context)
{
    NEXT(clReleaseContext);
    return release(releaseContext, context, next);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseCommandQueue(cl_command_queue queue)
{
    NEXT(clReleaseCommandQueue);
    return release(releaseCommandQueue, queue, next);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseProgram(cl_program program)
{
    NEXT(clReleaseProgram);
    return release(releaseProgram, program, next);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseKernel(cl_kernel kernel)
{
    NEXT(clReleaseKernel);
    return release(releaseKernel, kernel, next);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseMemObject(cl_mem buffer)
{
    NEXT(clReleaseMemObject);
    return release(releaseMemObject, buffer, next);
}

CL_API_ENTRY cl_int CL_API_CALL clReleaseDevice(cl_device_id device)
{
    NEXT(clReleaseDevice);
    return release(releaseDevice, device, next);
}

} // extern "C"
