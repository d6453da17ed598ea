/*
 * Tells where the OpenCL runtimes' libraries are, PoCL's from the first line of its vendor file
 * and the other from a compile-time constant, and writes vendor folders for the loader.
 */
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
    return OCLGRIND_ICD_LIBRARY;
}

void writeVendorFolder(const std::filesystem::path& folder,
                       const std::vector<std::string>& libraries)
{
    std::filesystem::create_directories(folder);
    // The files are made empty first: which library belongs in which file is known once the folder
    // can be listed with all of them in it.
    for (std::size_t i = 0; i < libraries.size(); ++i)
        std::ofstream(folder / ("runtime" + std::to_string(i) + ".icd"));
    // The order of directory_iterator is that of readdir, which the loader uses.
    std::size_t next = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".icd" && next < libraries.size())
            std::ofstream(entry.path()) << libraries[next++] << "\n";
}

} // namespace openClVendors
