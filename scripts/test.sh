#!/usr/bin/env bash
# Installs what is missing (the program's, the tests' and the benchmark's packages), builds
# everything, and runs the whole test suite: once in the plain build (with the kernels under
# oclgrind where the release has it), once built with AddressSanitizer and
# UndefinedBehaviorSanitizer; then names each test skipped, with its reason. The install and build
# steps print one line each (their own output goes to logs in the build folders); CTest's is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
scripts/install-dependencies.sh program tests bench

# Each test CTest reported skipped, with the line its output gives as the reason.
showSkipped() {
    awk '
        /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; next }
        /^Command: / { next }
        afterMark { reason = $0; afterMark = 0 }
        /: Skipped$/ { afterMark = 1 }
        /skipped: / && reason == "" { reason = $0 }
        /^Skip regular expression found in output/ { print "skipped: " name " -- " reason }
    ' "$1/Testing/Temporary/LastTest.log"
}

# Two tests more than processors run side by side: the desktop tests spend most of their time
# waiting on their windows, not computing.
testJobs=$(($(nproc) + 2))

# The tests and the benchmark are turned on again in a build folder that scripts/run.sh configured
# for the program alone.
runStep "Building everything" build/build.log buildProgress scripts/build.sh build -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON
(cd build && ctest --output-on-failure -j "$testJobs")
showSkipped build

# The sanitizer build shares the plain build's caches: under the sanitizer, PoCL compiling a kernel
# that is not in its cache yet takes half a minute in each test process. It runs no benchmark, so
# it builds none.
runStep "Building everything with the sanitizers" build-sanitize/build.log buildProgress \
    scripts/build.sh build-sanitize -DEDGEINK_SANITIZE=ON -DBUILD_BENCHMARKS=OFF \
    -DEDGEINK_TEST_CACHE_DIR="$PWD/build/tests/cache"
# Tests that put a fault-injection library in front of the program with LD_PRELOAD cannot run
# there: the sanitizer runtime insists on coming first and ends such a process.
(cd build-sanitize && ctest --output-on-failure -j "$testJobs" -LE faultInjection)
showSkipped build-sanitize
