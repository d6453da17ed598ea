#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: once in the plain build (with
# the kernels under oclgrind), once built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh

scripts/build.sh build
(cd build && ctest --output-on-failure -j "$(nproc)")

# The sanitizer build shares the plain build's caches: under the sanitizer, PoCL compiling a kernel
# that is not in its cache yet takes half a minute in each test process.
scripts/build.sh build-sanitize -DEDGEINK_SANITIZE=ON -DEDGEINK_TEST_CACHE_DIR="$PWD/build/tests/cache"
# Tests that put a fault-injection library in front of the program with LD_PRELOAD cannot run
# there: the sanitizer runtime insists on coming first and ends such a process.
(cd build-sanitize && ctest --output-on-failure -j "$(nproc)" -LE faultInjection)
