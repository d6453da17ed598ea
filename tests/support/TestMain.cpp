// Every test program runs on PoCL's CPU device alone (unless the caller chose other OpenCL
// vendors), with a runtime folder of its own, as a desktop session would provide, with its
// caches in the build tree, whatever the caller's are, without a D-Bus session bus and without the
// caller's Wayland desktop: so do the processes it starts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("OCL_ICD_VENDORS", TEST_OPENCL_VENDORS, 0);
    mkdir(TEST_RUNTIME_DIR, 0700);
    chmod(TEST_RUNTIME_DIR, 0700);
    setenv("XDG_RUNTIME_DIR", TEST_RUNTIME_DIR, 0);
    // Each test names the desktop of the programs it starts: none of them reaches the caller's
    // Wayland compositor (an empty name reaches none).
    setenv("WAYLAND_DISPLAY", "", 1);
    setenv("XDG_CACHE_HOME", TEST_CACHE_HOME, 1);
    setenv("POCL_CACHE_DIR", TEST_POCL_CACHE_DIR, 1);
    // Where no session bus is named, the D-Bus library that Qt loads connects to the one in the
    // runtime folder, else starts one itself through dbus-launch (dbus-x11): that bus writes into
    // the home folder and outlives the program. An address of a type the library does not know
    // fails the connection at once, starts nothing and prints nothing. A test that needs a bus
    // starts one of its own (the desktops' dbus-run-session).
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    // The windows go to the tests' own X servers, whatever desktop the caller runs in: with Qt's
    // Wayland platform installed, Qt takes the caller's compositor where the session says it is a
    // Wayland one (or says on standard error that it found none, and falls back to X11).
    // (WAYLAND_DISPLAY is set empty above: unset, it would name wayland-0.)
    unsetenv("XDG_SESSION_TYPE");
    unsetenv("QT_QPA_PLATFORM");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
