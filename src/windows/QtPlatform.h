#pragma once

// Which of Qt's platforms OpenCV's windows open on: the one QT_QPA_PLATFORM names, else Qt's own
// choice, which in a Wayland session is Wayland wherever Qt's Wayland plugin is installed.
enum class QtPlatform { x11, wayland, other };

// Chooses the platform for Qt where the user has not (QT_QPA_PLATFORM unset), before the first
// window: the X display where one can be reached, since only there can the program lay its
// windows out (a Wayland client cannot place its windows); else the Wayland display where one can
// be reached. Affects this process alone.
void chooseQtPlatform();

// The platform Qt takes: the first one QT_QPA_PLATFORM names; X11 where it names none.
QtPlatform qtPlatform();

// Whether a Wayland display can be connected to, found the way Wayland's client library finds it.
bool waylandDisplayReachable();
