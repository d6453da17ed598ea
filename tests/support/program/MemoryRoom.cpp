/*
 * Compares a program message with an expected line in which the amount of memory may vary. The
 * text around the first "<room>" has to match exactly and isRoom judges what stands in its place;
 * without a placeholder the whole strings must be equal.
 */
#include "MemoryRoom.h"

namespace {

// A room as the program writes it: "512 MiB", "3.2 GiB", "21 GiB".
bool isRoom(const std::string& text)
{
    // Five characters are the least that leave a digit before the four-character unit; the size
    // test also keeps substr in range.
    if (text.size() < 5 || (text.substr(text.size() - 4) != " MiB" && text.substr(text.size() - 4) != " GiB"))
        return false;
    std::string number = text.substr(0, text.size() - 4);
    // Only a point just before the last digit is dropped: "3.2" becomes "32" and passes, while
    // "3.25" keeps its point and fails below.
    if (number.size() > 2 && number[number.size() - 2] == '.')
        number.erase(number.size() - 2, 1);
    return number.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

testing::AssertionResult matchesWithAnyRoom(const std::string& text, const std::string& expected)
{
    const std::size_t placeholder = expected.find("<room>");
    bool same = text == expected;
    if (placeholder != std::string::npos) {
        const std::string before = expected.substr(0, placeholder);
        const std::string after = expected.substr(placeholder + 6);
        // The strict comparison leaves at least one character for the room and comes first, so
        // that the two compares cannot overlap or start out of range.
        same = text.size() > before.size() + after.size() && text.compare(0, before.size(), before) == 0 &&
               text.compare(text.size() - after.size(), after.size(), after) == 0 &&
               isRoom(text.substr(before.size(), text.size() - before.size() - after.size()));
    }
    if (same)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" is not \"" << expected << "\"";
}
