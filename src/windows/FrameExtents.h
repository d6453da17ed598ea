#pragma once

// What a window manager draws around a window (title bar, borders), in pixels on each side, as
// it reports it in _NET_FRAME_EXTENTS.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};
