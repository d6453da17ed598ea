/*
 * Backs all camera buffers with one anonymous memory file, laid end to end, which the camera and
 * the program map separately and so share.
 */
#include "BufferMemory.h"

#include "NextCall.h"

#include <sys/mman.h>
#include <unistd.h>

namespace testCameraDevice {

namespace {

// Past this library's own mmap, which sends the camera's descriptors to the camera.
void* mapping(void* address, std::size_t length, int protection, int flags, int descriptor, off_t offset)
{
    NEXT(mmap);
    return next(address, length, protection, flags, descriptor, offset);
}

} // namespace

BufferMemory::BufferMemory(std::size_t bufferBytes, unsigned count)
    : stride((bufferBytes + 4095) / 4096 * 4096), size(stride * count), file(memfd_create("testCamera", MFD_CLOEXEC))
{
    if (file < 0 || ftruncate(file, static_cast<off_t>(size)) != 0)
        return;
    void* mapped = mapping(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    base = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
}

BufferMemory::~BufferMemory()
{
    // Mappings handed to the program are not undone here; they keep the memory alive until they
    // are unmapped.
    if (base)
        munmap(base, size);
    if (file >= 0)
        ::close(file);
}

void* BufferMemory::mapForProgram(void* address, std::size_t length, int protection, int flags, off_t offset) const
{
    return mapping(address, length, protection, flags, file, offset);
}

} // namespace testCameraDevice
