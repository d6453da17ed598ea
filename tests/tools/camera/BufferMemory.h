#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace testCameraDevice {

// The memory behind the camera's buffers: a memory file that the program maps at the buffers'
// offsets, and the camera's own mapping of it.
class BufferMemory {
public:
    BufferMemory(std::size_t bufferBytes, unsigned count);
    BufferMemory(const BufferMemory&) = delete;
    BufferMemory& operator=(const BufferMemory&) = delete;
    ~BufferMemory();

    bool made() const { return base != nullptr; }
    std::uint8_t* bufferAt(unsigned index) const { return base + stride * index; }
    std::size_t offsetOf(unsigned index) const { return stride * index; }
    void* mapForProgram(void* address, std::size_t length, int protection, int flags, off_t offset) const;

private:
    std::size_t stride, size;
    int file;
    std::uint8_t* base = nullptr;
};

} // namespace testCameraDevice
