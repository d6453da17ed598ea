/*
 * Finds the source line of a given CHECK_CALL by reading the program's source text, and builds
 * from it the failure message expected for that check. The line number is looked up at run time,
 * so edits that move a check need no change in the tests.
 */
#include "CheckSites.h"

#include "ProgramLayout.h"

#include <fstream>
#include <stdexcept>

namespace checkSites {

namespace {

bool holdsCheckOf(const std::string& line, const std::string& callText)
{
    // The call text is matched as a prefix straight after the parenthesis, so it may leave out the
    // later arguments.
    return line.find("CHECK_CALL(" + callText) != std::string::npos ||
        line.find("CHECK_CALL_ALLOWING(" + callText) != std::string::npos;
}

std::string indentationOf(const std::string& line)
{
    return line.substr(0, line.find_first_not_of(' '));
}

} // namespace

int lineOf(const Site& site)
{
    std::ifstream source(programLayout::sourceDirectory() / site.sourceFile);
    if (!source)
        throw std::runtime_error("cannot read " + site.sourceFile);
    int lineNumber = 0;
    std::string functionEnd; // the closing brace of the function once its definition is found
    int found = 0;
    for (std::string line; std::getline(source, line);) {
        ++lineNumber;
        if (functionEnd.empty()) {
            if (line.find(site.function) != std::string::npos)
                functionEnd = indentationOf(line) + "}";
        } else if (line == functionEnd) {
            // The brace must stand alone at the definition's own indentation. Closing braces of
            // inner blocks are indented deeper and do not end the search.
            break;
        } else if (holdsCheckOf(line, site.callText) && ++found == site.occurrence) {
            return lineNumber;
        }
    }
    throw std::runtime_error(site.sourceFile + ": " + site.function + " has no check number " +
                             std::to_string(site.occurrence) + " of " + site.callText);
}

std::string report(const Site& site, long status)
{
    return "FAILED CALL (at '" + site.sourceFile + "', line " + std::to_string(lineOf(site)) +
        "): " + site.callText + " failed with " + std::to_string(status) + ".";
}

} // namespace checkSites
