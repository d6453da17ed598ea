#pragma once

#include <sstream>
#include <string>
#include <vector>

// What a check of the screen found wrong, each in words; none when all holds. A check that is
// waited for is judged again and again until it finds nothing, and only its last findings are
// reported (GoogleTest failures).
class Findings {
public:
    // Records what, in words made of the parts given, unless holds.
    template <typename... Parts>
    void expect(bool holds, const Parts&... what)
    {
        if (holds)
            return;
        std::ostringstream words;
        (words << ... << what);
        wrong.push_back(words.str());
    }
    bool none() const { return wrong.empty(); }
    // Each finding as a failure of the running test.
    void report() const;
    void add(const Findings& other) { wrong.insert(wrong.end(), other.wrong.begin(), other.wrong.end()); }

private:
    std::vector<std::string> wrong;
};
