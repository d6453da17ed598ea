#pragma once

// What OpenCV's windows take from Qt, set before the first window is made: the platform they open
// on (chooseQtPlatform), the application's name on the windows (WM_CLASS on X, the app_id of
// native Wayland windows, by which panels, docks and task switchers name and group them) and
// which of Qt's diagnostics reach standard error. Settings the user has made stay.
void applyQtSettings();
