#pragma once

#include <string>

// Asks a window to close as a window manager's close button does: a WM_PROTOCOLS client message
// with WM_DELETE_WINDOW, sent to the window on the X display displayName (":N"). false when the
// display cannot be reached or the message cannot be sent.
bool sendWindowClose(const std::string& displayName, unsigned long windowId);
