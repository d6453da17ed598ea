#pragma once

#include "ChildProcess.h"

#include <filesystem>
#include <string>
#include <vector>

// The built program, and scratch working directories laid out like the repository.
namespace programLayout {

std::string programPath();
std::filesystem::path sourceDirectory();

// Copies the kernel files into folder/src.
void addKernelFiles(const std::filesystem::path& folder);
// Writes a small colour picture with clear edges as folder/preview.png.
void addPreviewImage(const std::filesystem::path& folder, int width = 160, int height = 120);

// Runs the program in folder to its end (for runs that end by themselves).
ProcessResult runProgram(const std::filesystem::path& folder,
                         const std::vector<std::string>& environmentChanges = {});

} // namespace programLayout
