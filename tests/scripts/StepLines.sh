#!/usr/bin/env bash
# The step lines of the install and build scripts (scripts/steps.sh): one plain line without a
# terminal, the step's output in its log, a failed step named with its log's end and path and its
# status passed on, the redrawn line on a terminal; and the install script's one line when nothing
# is missing.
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

[ $failures = 0 ] || exit 1
echo "step lines as expected"
