#pragma once

// What the window manager says of itself on the X display, read once at the start of the layout.
struct WindowManagerTraits {
    // An EWMH window manager runs: _NET_SUPPORTING_WM_CHECK names a window that names itself.
    bool running = false;
    // It tells the frames it puts around windows (_NET_FRAME_EXTENTS in _NET_SUPPORTED, set on a
    // window once it maps it).
    bool tellsFrames = false;
    // It offers programs a way to move a window (_NET_MOVERESIZE_WINDOW in _NET_SUPPORTED). One
    // that does not (weston) places the windows itself, whatever a program asks.
    bool grantsMoves = false;
};
