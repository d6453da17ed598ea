#pragma once

// Whether the X display that OpenCV's windows would open on can be connected to, found the way
// the window system itself finds it. Kept apart from Display: the X headers claim that name.
bool windowSystemReachable();
