#include "OpenClVendors.h"

#include <fstream>
#include <sstream>

namespace openClVendors {

std::string cpuRuntime()
{
    std::ifstream vendorFile(POCL_ICD_FILE);
    std::string library;
    std::getline(vendorFile, library);
    return library;
}

std::string devicesRuntime()
{
    return DEVICES_RUNTIME_LIBRARY;
}

#ifdef DEVICES_RUNTIME_RUSTICL
// Mesa documents both: RUSTICL_ENABLE names the drivers rusticl offers (none by default), and
// RUSTICL_DEVICE_TYPE overrides the type their devices report.
const char* const devicesPlatformName = "rusticl";
std::vector<std::string> devicesRuntimeEnvironment()
{
    return {"RUSTICL_ENABLE=llvmpipe", "RUSTICL_DEVICE_TYPE=gpu"};
}
#else
const char* const devicesPlatformName = "Oclgrind";
std::vector<std::string> devicesRuntimeEnvironment()
{
    return {};
}
#endif

void writeVendorFolder(const std::filesystem::path& folder,
                       const std::vector<std::string>& libraries)
{
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < libraries.size(); ++i)
        std::ofstream(folder / ("runtime" + std::to_string(i) + ".icd"));
    // The order of directory_iterator is that of readdir, which the loader uses.
    std::size_t next = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".icd" && next < libraries.size())
            std::ofstream(entry.path()) << libraries[next++] << "\n";
}

} // namespace openClVendors
