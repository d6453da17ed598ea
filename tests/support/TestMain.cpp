// Every test program runs on PoCL's CPU device alone (unless the caller chose other OpenCL
// vendors), with a runtime folder of its own, as a desktop session would provide, and with its
// caches in the build tree, whatever the caller's are: so do the processes it starts.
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
