#pragma once

#include <X11/Xlib.h>

#include <vector>

// Frees what Xlib hands out (property data, window lists, names).
struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

// A window's 32-bit property of the given type, as longs (Xlib's form for 32-bit data); empty
// when the window has none of that type.
std::vector<long> windowProperty(Display* connection, Window window, const char* name, Atom type);
