#pragma once

#include <filesystem>
#include <string>

// A fresh folder below /tmp for one run of the program, removed with everything in it. Ends the
// benchmark with a message when none can be made.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix);
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};
