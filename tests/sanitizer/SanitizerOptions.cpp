// Options the sanitizer runtimes read at start-up, built into every program of the sanitizer
// build, so that a report always ends the run with a status no test expects and the known leaks
// of third-party runtimes stay out of the way of our own.
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>

extern "C" {

const char* __asan_default_options()
{
    return "exitcode=66:detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1";
}

const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:exitcode=66";
}

const char* __lsan_default_options()
{
    return "exitcode=66:print_suppressions=0:suppressions=" EDGEINK_LSAN_SUPPRESSIONS;
}

}

namespace {

// Reports go to the standard error stream the process started with, also while a test captures
// that stream or the program silences it for a library call.
const bool reportsToStartingStandardError = [] {
    const int startingStandardError = dup(STDERR_FILENO);
    if (startingStandardError >= 0)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(startingStandardError)));
    return true;
}();

} // namespace
