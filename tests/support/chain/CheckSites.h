#pragma once

#include <string>

// The checks in the program's source files, found the way a reader finds them: inside the named
// function, the line that holds CHECK_CALL(<call text> (or CHECK_CALL_ALLOWING(<call text>).
namespace checkSites {

struct Site {
    std::string sourceFile; // below the repository, e.g. "src/chain/ImageFilter.cpp"
    std::string function; // the start of its definition, e.g. "ImageFilter::apply("
    std::string callText;
    int occurrence = 1; // of callText among the checks of that function
};

// The line of the check. Throws when the function has no such check.
int lineOf(const Site& site);

// The report of that check failing with status, without its end of line.
std::string report(const Site& site, long status);

} // namespace checkSites
