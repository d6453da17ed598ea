/*
 * Points descriptor 2 itself at /dev/null while the object lives, so that writes bypassing the C
 * and C++ streams vanish too.
 */
#include "SilencedStandardError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

SilencedStandardError::SilencedStandardError()
{
    std::cerr.flush();
    std::fflush(stderr);
    savedStandardError = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
}

SilencedStandardError::~SilencedStandardError()
{
    // Text still buffered must go out before dup2, or it would appear on the restored stream.
    std::cerr.flush();
    std::fflush(stderr);
    if (savedStandardError >= 0) {
        dup2(savedStandardError, STDERR_FILENO);
        close(savedStandardError);
    }
}
