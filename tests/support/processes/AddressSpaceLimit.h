#pragma once

#include <sys/resource.h>

#include <cstdint>

// What this process maps now (VmSize), in bytes.
std::uint64_t mappedBytesOfThisProcess();

// While it lives, this process's soft address-space limit (RLIMIT_AS) is what it maps now plus
// the room given; the previous limit comes back at the end. Children started meanwhile inherit it.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(std::uint64_t roomBytes);
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
    ~AddressSpaceLimit();

    std::uint64_t bytes() const { return limitBytes; }

private:
    rlimit previous{};
    std::uint64_t limitBytes;
};
