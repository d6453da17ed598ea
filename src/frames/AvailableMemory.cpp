/*
 * Estimates how many more bytes this process can take and tells whether an image fits. The bound
 * is the smaller of the system's available memory and the room left under the address-space limit;
 * where neither is known there is no bound, and holds accepts any size.
 */
#include "AvailableMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

namespace {

constexpr std::uint64_t bytesPerKibibyte = 1024;
constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
constexpr std::uint64_t reservePerHardwareThread = 64 * mebibyte;
constexpr std::uint64_t windowSystemReserve = 256 * mebibyte;

// A "Name:   123 kB" line of a /proc file, in bytes; nothing when the file or line is missing.
std::optional<std::uint64_t> procField(const char* file, const std::string& name)
{
    std::ifstream in(file);
    std::string label;
    std::uint64_t kibibytes = 0;
    while (in >> label) {
        if (label == name + ":" && in >> kibibytes)
            return kibibytes * bytesPerKibibyte;
        in.ignore(SIZE_MAX, '\n');
    }
    return std::nullopt;
}

std::optional<std::uint64_t> addressSpaceLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return limit.rlim_cur;
}

} // namespace

AvailableMemory AvailableMemory::ofThisProcess()
{
    // The reserve is counted as if already mapped, so it lowers only the room under the
    // address-space limit, not the system's figure.
    return AvailableMemory(procField("/proc/meminfo", "MemAvailable"), addressSpaceLimit(),
                           procField("/proc/self/status", "VmSize").value_or(0) + addressSpaceReserveBytes());
}

std::uint64_t AvailableMemory::addressSpaceReserveBytes()
{
    // An unknown thread count is reported as 0 and taken as 1. Eight threads give 256 + 8 * 64 =
    // 768 MiB.
    const std::uint64_t hardwareThreads = std::max(1u, std::thread::hardware_concurrency());
    return windowSystemReserve + hardwareThreads * reservePerHardwareThread;
}

AvailableMemory::AvailableMemory(std::optional<std::uint64_t> systemAvailableBytes,
                                 std::optional<std::uint64_t> addressSpaceLimitBytes, std::uint64_t mappedBytes)
    : bound(systemAvailableBytes)
{
    if (addressSpaceLimitBytes) {
        // Clamped to 0, as the unsigned difference would wrap once the mapped bytes pass the
        // limit.
        const std::uint64_t roomBelowLimit =
            *addressSpaceLimitBytes > mappedBytes ? *addressSpaceLimitBytes - mappedBytes : 0;
        bound = std::min(bound.value_or(roomBelowLimit), roomBelowLimit);
    }
}

// With a bound of 10 bytes and 3 per pixel, 3 pixels fit and 4 do not.
bool AvailableMemory::holds(std::uint64_t pixels, std::uint64_t bytesPerPixel) const
{
    // Divided rather than multiplied, so that no pixel count can wrap round.
    return !bound || bytesPerPixel == 0 || pixels <= *bound / bytesPerPixel;
}
