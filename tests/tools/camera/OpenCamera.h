#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

// The one open test camera of the process that owns it, and the descriptors the program holds
// for it: the one its open returned and every duplicate made of it since. The camera closes with
// the last of them. Everything here is inert in every other process (TestCamera.cpp).
namespace testCameraDevice {

// Whether path names the camera, in the process that owns it.
bool isCameraPath(const char* path);
bool isCamera(int descriptor);

// A descriptor for the camera, or -1 with errno set.
int openTheCamera(int flags);
// duplicate was made from a camera descriptor (dup, dup2, dup3, fcntl F_DUPFD...).
void addDuplicate(int duplicate);
// descriptor is closed, or about to be: by close, or as the target of dup2 or dup3.
void forgetDescriptor(int descriptor);

// 0, or the errno of an ioctl on the camera.
int controlCamera(unsigned long request, void* argument);
void* mapCamera(void* address, std::size_t length, int protection, int flags, off_t offset);

// What stat says about the camera's device node: a character device of the video class. false,
// with errno set, when the camera is set to be missing (TEST_CAMERA_OPEN_ERROR=ENOENT).
bool describeDevice(struct stat& status);

} // namespace testCameraDevice
