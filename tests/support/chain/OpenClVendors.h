#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Folders of OpenCL vendor files (.icd) for the loader's OCL_ICD_VENDORS: which OpenCL runtimes a
// process sees, and in which order.
namespace openClVendors {

// The ICD libraries of the real runtimes installed here.
std::string cpuRuntime(); // PoCL: one CPU device
// A second runtime with one device that counts as a GPU: oclgrind (its device counts as GPU,
// accelerator and CPU), or where a release has no oclgrind, Mesa's rusticl with its CPU device
// (llvmpipe) made to report itself as a GPU by the variables of devicesRuntimeEnvironment().
std::string devicesRuntime();
// The variables ("NAME=value") a process needs for devicesRuntime() to show that device.
std::vector<std::string> devicesRuntimeEnvironment();

// The platform names they report.
constexpr const char* cpuPlatformName = "Portable Computing Language";
extern const char* const devicesPlatformName;

// Writes one vendor file for each library into folder. With OCL_ICD_PLATFORM_SORT=none the loader
// lists the platforms in the order in which it reads the folder, not by file name; the libraries
// are written so that this order is the order given. (Left to sort, the loader puts platforms
// with GPUs first.)
void writeVendorFolder(const std::filesystem::path& folder,
                       const std::vector<std::string>& libraries);

} // namespace openClVendors
