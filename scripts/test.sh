#!/usr/bin/env bash
# Installs what is missing (the program's, the tests' and the benchmark's packages), builds
# everything, and runs the whole test suite: once in the plain build (with the kernels under
# oclgrind where the release has it), once built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Each step prints one line, with its outcome and time; apt's, dpkg's,
# CMake's and CTest's own output goes to logs in the build folders. After a suite's line come
# CTest's closing line and each test skipped, with its reason; when tests failed, each one's name
# and the last lines of its output, then the log's path, and the script ends with CTest's status.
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

# Each test CTest reported failed, as its closing list names it ("Name (Timeout)"), with the last
# lines of its output from the build folder's test record: of a GoogleTest program, the lines
# before its closing summary, which only repeats the test's name.
showFailed() { # build folder, CTest's output
    awk -v shown=20 '
        FNR == NR {
            if (/^[0-9]+\/[0-9]+ Test: /) { name = $0; sub(/^[^:]*: /, "", name); count[name] = 0; part = "head" }
            else if (part == "head" && /^Output:$/) part = "rule"
            else if (part == "rule") part = "output"
            else if (part == "output" && /^(<end of output>|\[-+\] Global test environment tear-down)$/) part = ""
            else if (part == "output") lines[name, count[name]++ % shown] = $0
            next
        }
        /^The following tests FAILED:$/ { failedList = 1; next }
        # "\t 12 - Name (Timeout)", followed by the labels of the test in newer CTests (Debian 13)
        failedList && /^\t/ {
            test = $0
            sub(/^\t *[0-9]+ - /, "", test)
            outcome = ""
            if (match(test, / \([^()]*\)( [^()]*)?$/)) {
                outcome = substr(test, RSTART, RLENGTH)
                sub(/\).*/, ")", outcome)
                test = substr(test, 1, RSTART - 1)
            }
            n = count[test]
            print test outcome (n ? "; the last lines of its output:" : "; no output")
            for (i = (n > shown ? n - shown : 0); i < n; i++) print "    " lines[test, i % shown]
            next
        }
        { failedList = 0 }
    ' "$1/Testing/Temporary/LastTest.log" "$2"
}

# The end of a suite's line, from CTest's output in its log: "211 passed, 2 skipped in 95 s", or
# "2 of 213 failed after 95 s (status 8)" with the failed tests on standard error; then CTest's
# closing line and the tests skipped.
suiteOutcome() {
    local log="$2" status="$3" seconds="$4" closing failed=0 total notRun outcome
    closing=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+$' "$log" | tail -n 1) || true
    [ -z "$closing" ] || read -r _ _ _ failed _ _ _ _ total <<<"$closing"
    # CTest ran no test, or failed for another reason than a test: the log's end, as for any step.
    if [ -z "$closing" ] || { [ "$status" != 0 ] && [ "$failed" = 0 ]; }; then
        stepOutcome "$@"
        return 0
    fi
    notRun=$(awk '/^The following tests did not run:$/ { list = 1; next }
                  list && /^\t/ { n++; next } { list = 0 } END { print n + 0 }' "$log")
    if [ "$status" = 0 ]; then
        outcome="$((total - notRun)) passed"
        [ "$notRun" = 0 ] || outcome+=", $notRun skipped"
        echo "$outcome in $seconds s"
    else
        echo "$failed of $total failed after $seconds s (status $status)"
    fi
    echo "$closing"
    showSkipped "$(dirname "$log")"
    [ "$status" = 0 ] || {
        showFailed "$(dirname "$log")" "$log"
        wholeLog "$log"
    } >&2
}

# Runs the tests of a build folder that the CTest options select, counted first for the step's
# title: "Running the plain suite (213 tests, log build/test.log)".
runSuite() { # name, build folder, CTest options
    local name="$1" folder="$2" count
    shift 2
    count=$(ctest --test-dir "$folder" -N "$@" | sed -n 's/^Total Tests: //p')
    runStepSummarised suiteOutcome "Running $name ($count tests)" "$folder/test.log" testProgress \
        ctest --test-dir "$folder" --output-on-failure "$@"
}

# Two tests more than processors run side by side: the desktop tests spend most of their time
# waiting on their windows, not computing.
testJobs=$(($(nproc) + 2))

# The tests and the benchmark are turned on again in a build folder that scripts/run.sh configured
# for the program alone.
runStep "Building everything" build/build.log buildProgress scripts/build.sh build -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=ON
runSuite "the plain suite" build -j "$testJobs"

# The sanitizer build shares the plain build's caches: under the sanitizer, PoCL compiling a kernel
# that is not in its cache yet takes half a minute in each test process. It runs no benchmark, so
# it builds none.
runStep "Building everything with the sanitizers" build-sanitize/build.log buildProgress \
    scripts/build.sh build-sanitize -DEDGEINK_SANITIZE=ON -DBUILD_BENCHMARKS=OFF \
    -DEDGEINK_TEST_CACHE_DIR="$PWD/build/tests/cache"
# Tests that put a fault-injection library in front of the program with LD_PRELOAD cannot run
# there: the sanitizer runtime insists on coming first and ends such a process.
runSuite "the sanitizer suite" build-sanitize -j "$testJobs" -LE faultInjection
