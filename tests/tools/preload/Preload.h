#pragma once

#include <string>

// The LD_PRELOAD entry for a child that puts library in front of it, behind whatever the tests run
// with already (a sanitizer runtime, for instance).
std::string preloadEntryWith(const std::string& library);
