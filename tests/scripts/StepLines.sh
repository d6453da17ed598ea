#!/usr/bin/env bash
# The step lines of the install and build scripts (scripts/steps.sh): one plain line without a
# terminal, the step's output in its log, a failed step named with its log's end and path and its
# status passed on, the redrawn line on a terminal; the install script's one line when nothing is
# missing; and the lines of the test and benchmark commands, run on a small project of their own.
# Usage: StepLines.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
expectMatch() { # what, text, extended regular expression
    grep -Eq -- "$3" <<<"$2" || fail "$1: '$2' does not match '$3'"
}

# A step's output, standard output and error, reached the log; its line is the only output.
step() { bash -c 'source "$1"/scripts/steps.sh; shift; runStep "$@"' step "$source" "$@"; }
output=$(step "Making a thing" logs/make.log - bash -c 'echo to-stdout; echo to-stderr >&2' 2>&1)
[ "$output" = "$(head -n 1 <<<"$output")" ] || fail "more than one line: '$output'"
expectMatch "a step done" "$output" '^Making a thing \(log logs/make\.log\) \.\.\. done in [0-9]+ s$'
grep -qx to-stdout logs/make.log && grep -qx to-stderr logs/make.log ||
    fail "the step's output is not in its log: '$(cat logs/make.log)'"

# A failed step: its line says so, standard error names it, shows the log's last 25 lines and its
# path, and the script ends with the step's status.
failing='for n in $(seq 40); do echo "line $n"; done; exit 7'
stdout=$(step "Making a thing" logs/make.log - bash -c "$failing" 2> stderr.txt)
status=$?
stderr=$(cat stderr.txt)
[ $status = 7 ] || fail "a failed step ended the script with $status, not 7"
expectMatch "a step failed" "$stdout" '^Making a thing \(log logs/make\.log\) \.\.\. failed after [0-9]+ s \(status 7\)$'
expectMatch "the failure named" "$stderr" '^Making a thing failed'
expectMatch "the log's last line" "$stderr" '^    line 40$'
expectMatch "the log's 25th line from its end" "$stderr" '^    line 16$'
! grep -q 'line 15$' <<<"$stderr" || fail "more than the log's last 25 lines shown"
expectMatch "the log's path" "$stderr" "^The whole log: $work/logs/make\\.log\$"
[ "$(grep -c '^line' logs/make.log)" = 40 ] || fail "a later step's log does not start empty"

# On a terminal the line is redrawn with the build's progress and ends with the outcome.
printf '%s\n' 'for p in 10 50 100; do echo "[ $p%] Building CXX object x.o"; done' > build.sh
printf '%s\n' "source '$source/scripts/steps.sh'" 'runStep Building logs/build.log buildProgress bash build.sh' > step.sh
script -qec "bash step.sh" /dev/null > terminal.txt < /dev/null ||
    fail "the step on a terminal failed: $(cat terminal.txt)"
grep -q $'\r.*Building ... [0-9]* s, 50 %' terminal.txt ||
    fail "no progress on a terminal: '$(cat -v terminal.txt)'"
grep -q 'Building (log logs/build.log) ... done in [0-9]* s' terminal.txt ||
    fail "no outcome on a terminal: '$(cat -v terminal.txt)'"

# apt's count: the packages it upgrades and installs, as dpkg sets them up.
printf '%s\n' 'echo "2 upgraded, 3 newly installed, 0 to remove and 0 not upgraded."' \
    'for p in a b c d; do echo "Setting up $p (1.0) ..."; done' > apt.sh
printf '%s\n' "source '$source/scripts/steps.sh'" 'runStep Installing logs/install.log aptProgress bash apt.sh' > step.sh
script -qec "bash step.sh" /dev/null > terminal.txt < /dev/null ||
    fail "the install step on a terminal failed: $(cat terminal.txt)"
grep -q $'\r.*Installing ... [0-9]* s, 4 of 5 packages set up' terminal.txt ||
    fail "no package count on a terminal: '$(cat -v terminal.txt)'"

# Nothing to install (the program's packages are there wherever it was built): one line alone.
output=$("$source"/scripts/install-dependencies.sh program 2>&1)
[ "$output" = "All packages present" ] || fail "the install script with nothing missing said: '$output'"

# The test and benchmark commands, run in a small project of their own: a copy of the scripts
# beside a CMake project whose build echoes a line, whose suite has a test that passes, one that
# fails once the file "failing" is there, one that is skipped and one the sanitizer suite leaves
# out by its label, and whose benchmark prints one row. The failing test ends its output with a
# summary, as GoogleTest ends its programs' output, and has a label, which newer CTests name in
# their list of failed tests.
mkdir repo
cp -r "$source/scripts" repo/
cat > repo/CMakeLists.txt <<'FIXTURE'
cmake_minimum_required(VERSION 3.16)
project(StepLinesFixture NONE)
enable_testing()
add_custom_target(fixtureBuild ALL COMMAND echo built-by-the-fixture)
add_test(NAME Passes COMMAND sh -c "echo passing-output")
add_test(NAME Fails COMMAND sh -c "[ ! -e '${CMAKE_SOURCE_DIR}/failing' ] || { for n in $(seq 30); do echo \"output line $n\"; done; echo '[----------] Global test environment tear-down'; echo 'a closing summary'; exit 1; }")
add_test(NAME Skips COMMAND sh -c "echo 'thing skipped: there is no thing here'")
set_tests_properties(Fails PROPERTIES LABELS someLabel)
set_tests_properties(Skips PROPERTIES SKIP_REGULAR_EXPRESSION "thing skipped: ")
add_test(NAME Faults COMMAND true)
set_tests_properties(Faults PROPERTIES LABELS faultInjection)
if(BUILD_BENCHMARKS)
    file(WRITE ${CMAKE_BINARY_DIR}/bench/pipelineBench "#!/bin/sh\necho 'a benchmark row'\n")
    file(CHMOD ${CMAKE_BINARY_DIR}/bench/pipelineBench PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endif()
FIXTURE
# The plot script reads the real benchmark's rows; beside the fixture's one row it draws nothing.
echo 'pass' > repo/scripts/plot_bench.py
expectLines() { # what, text, one extended regular expression a line
    local what="$1" text="$2" n=0 line
    shift 2
    while IFS= read -r line; do
        n=$((n + 1))
        [ $n -le $# ] || { fail "$what: line $n too many: '$line'"; continue; }
        grep -Eq -- "${!n}" <<<"$line" || fail "$what: line $n '$line' does not match '${!n}'"
    done <<<"$text"
    [ $n -ge $# ] || fail "$what: $n lines, not $#: '$text'"
}
# What the release lacks is named on standard error; nothing else is there on a run that passes.
otherThan() { grep -Ev '^Not packaged on ' <<<"$1"; }
passed='[0-9]+ s$'
# Runs one of the copied commands: its standard output in $stdout, its status in $status, its
# standard error in stderr.txt.
runCommand() { stdout=$(bash "repo/scripts/$1" 2> stderr.txt); status=$?; }

runCommand test.sh
[ $status = 0 ] || fail "the test command on a passing suite ended with $status"
expectLines "the test command's lines" "$stdout" \
    '^All packages present$' \
    "^Building everything \(log build/build\.log\) \.\.\. done in $passed" \
    "^Running the plain suite \(4 tests, log build/test\.log\) \.\.\. 3 passed, 1 skipped in $passed" \
    '^100% tests passed, 0 tests failed out of 4$' \
    '^skipped: Skips -- thing skipped: there is no thing here$' \
    "^Building everything with the sanitizers \(log build-sanitize/build\.log\) \.\.\. done in $passed" \
    "^Running the sanitizer suite \(3 tests, log build-sanitize/test\.log\) \.\.\. 2 passed, 1 skipped in $passed" \
    '^100% tests passed, 0 tests failed out of 3$' \
    '^skipped: Skips -- thing skipped: there is no thing here$'
[ -z "$(otherThan "$(cat stderr.txt)")" ] || fail "a passing suite wrote on standard error: '$(cat stderr.txt)'"
grep -q built-by-the-fixture repo/build/build.log || fail "the build's output is not in its log"
grep -Eq 'Test +#1: Passes' repo/build/test.log && grep -Eq 'Test +#1: Passes' repo/build-sanitize/test.log ||
    fail "CTest's output is not in the suites' logs"

# A failed test: named with the last 20 lines of its output before GoogleTest's closing summary,
# then the log's path; the suite's line says how many failed, the command stops there with CTest's
# status.
touch repo/failing
runCommand test.sh
stderr=$(otherThan "$(cat stderr.txt)")
[ $status = 8 ] || fail "the test command on a failing suite ended with $status, not CTest's 8"
expectLines "the test command's lines on a failure" "$stdout" \
    '^All packages present$' \
    "^Building everything \(log build/build\.log\) \.\.\. done in $passed" \
    '^Running the plain suite \(4 tests, log build/test\.log\) \.\.\. 1 of 4 failed after [0-9]+ s \(status 8\)$' \
    '^75% tests passed, 1 tests failed out of 4$' \
    '^skipped: Skips -- thing skipped: there is no thing here$'
expectMatch "the failed test named" "$stderr" '^Fails \(Failed\); the last lines of its output:$'
expectMatch "the failed test's last line" "$stderr" '^    output line 30$'
expectMatch "the failed test's 20th line from its end" "$stderr" '^    output line 11$'
! grep -Eq 'output line 10$|passing-output|tear-down|closing summary' <<<"$stderr" ||
    fail "more than the failed test's last 20 lines before its summary shown: '$stderr'"
[ "$(tail -n 1 <<<"$stderr")" = "The whole log: $work/repo/build/test.log" ] ||
    fail "the log's path does not end the failure: '$stderr'"

# On a terminal the suite's line counts the tests finished and those failed.
script -qec "bash repo/scripts/test.sh" /dev/null > terminal.txt < /dev/null
status=$?
[ $status = 8 ] || fail "the failing suite on a terminal ended with $status, not 8"
grep -q $'\r.*Running the plain suite (4 tests) ... [0-9]* s, 4 of 4 tests, 1 failed' terminal.txt ||
    fail "no test count on a terminal: '$(cat -v terminal.txt)'"

# The benchmark command: its install and build lines, then the benchmark's rows.
runCommand bench.sh
[ $status = 0 ] || fail "the benchmark command ended with $status: '$(cat stderr.txt)'"
expectLines "the benchmark command's lines" "$stdout" \
    '^All packages present$' \
    "^Building the benchmark in Release \(log build-release/build\.log\) \.\.\. done in $passed" \
    '^a benchmark row$'
grep -q built-by-the-fixture repo/build-release/build.log || fail "the benchmark's build output is not in its log"

[ $failures = 0 ] || exit 1
echo "step lines as expected"
