/*
 * Reads a property in a single request and copies its values out of Xlib's memory, which is freed
 * on every path.
 */
#include "XWindowProperty.h"

#include <memory>

std::vector<long> windowProperty(Display* connection, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    // The length counts 32-bit units, so at most the first 1024 values of a longer property are
    // returned.
    const int status = XGetWindowProperty(connection, window, XInternAtom(connection, name, False), 0, 1024,
                                          False, type, &actualType, &actualFormat, &count, &remaining, &raw);
    const std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || actualType != type || actualFormat != 32 || !data)
        return {};
    const long* values = reinterpret_cast<const long*>(data.get());
    return std::vector<long>(values, values + count);
}
