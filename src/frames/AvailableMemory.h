#pragma once

#include <cstdint>
#include <optional>

// The memory this process can still have: the system's available memory, and, where an
// address-space limit is set, the room left below that limit. The smaller of the two bounds
// what the process may allocate before the kernel refuses it or its out-of-memory killer ends it.
class AvailableMemory {
public:
    // What this process can have now: MemAvailable from /proc/meminfo, and the soft RLIMIT_AS
    // less what the process already maps (VmSize in /proc/self/status) and the reserve below.
    static AvailableMemory ofThisProcess();
    // The address space a run maps besides its images once its windows are up and its worker
    // threads have work: per hardware thread a heap of the C library's allocator (64 MiB of
    // address space each) with a stack, and the window system's threads and libraries. Under
    // an address-space limit a picture that leaves no room for them passes the check and then
    // fails in a library that cannot create its threads. Measured with the program as the
    // smallest limit under which 4000 x 4000 and 8000 x 8000 pictures run, less their frames:
    // 1.1 to 1.25 GB with 15 hardware threads, 0.3 to 0.6 GB with 4.
    static std::uint64_t addressSpaceReserveBytes();

    // mappedBytes: what the process maps now or is bound to map besides what it asks for. A part
    // that is unknown (nothing) puts no bound.
    AvailableMemory(std::optional<std::uint64_t> systemAvailableBytes, std::optional<std::uint64_t> addressSpaceLimitBytes,
                    std::uint64_t mappedBytes);

    // The smaller bound; nothing when neither part bounds the process.
    std::optional<std::uint64_t> bytes() const { return bound; }
    // Whether pixels of bytesPerPixel bytes each fit.
    bool holds(std::uint64_t pixels, std::uint64_t bytesPerPixel) const;

private:
    std::optional<std::uint64_t> bound;
};
