# Sourced by the scripts that install, build and test: each step prints one line on standard
# output, what it does, the log that takes its output, its outcome and its time:
#   runStep TITLE LOG PROGRESS COMMAND ...
# runs COMMAND with its standard output and error appended to LOG (emptied at its first step in
# this process). On a terminal the line shows, while the step runs, its time so far and what the
# function named PROGRESS makes of each line of the log (a count, a percentage; "-" for none);
# elsewhere it is written once, when the step ends. When the step fails, the line says so, the
# log's last lines and its path follow on standard error, and the calling script exits with the
# step's status.
#   runStepSummarised SUMMARY TITLE LOG PROGRESS COMMAND ...
# is the same step with the line's end, and what follows it, written by the function named SUMMARY
# in place of stepOutcome (a test suite's counts and its failed tests in place of the log's end).

stepLogsStarted=" "

# Progress of apt-get and dpkg from their lines: the packages fetched, unpacked and set up of all
# that apt said it would install or upgrade.
aptProgress() {
    local upgraded installed
    case "$1" in
        [0-9]*" upgraded, "*" newly installed, "*)
            read -r upgraded _ installed _ <<<"$1"
            aptTotal=$((upgraded + installed)) ;;
        Get:*) aptFetched=$((aptFetched + 1)); stepStatus="$aptFetched of $aptTotal packages fetched" ;;
        Unpacking\ *) aptUnpacked=$((aptUnpacked + 1)); stepStatus="$aptUnpacked of $aptTotal packages unpacked" ;;
        Setting\ up\ *) aptSetUp=$((aptSetUp + 1)); stepStatus="$aptSetUp of $aptTotal packages set up" ;;
    esac
}

# Progress of CMake's build from its "[ 42%]" lines.
buildProgress() {
    [[ "$1" =~ ^\[\ *([0-9]+)%\] ]] && stepStatus="${BASH_REMATCH[1]} %"
    return 0
}

# Progress of CTest from its result lines (" 57/213 Test  #12: Name ....   Passed    1.2 sec"): the
# tests finished of all it runs, and how many of them failed.
testProgress() {
    [[ "$1" =~ ^\ *([0-9]+)/([0-9]+)\ Test\ +# ]] || return 0
    stepStatus="${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} tests"
    # "***Failed", "***Timeout", "***Exception: SegFault"; a test skipped is none of them.
    [[ "$1" != *"***"* || "$1" == *"***Skipped"* ]] || testsFailed=$((testsFailed + 1))
    [ "$testsFailed" = 0 ] || stepStatus+=", $testsFailed failed"
}

# Reads the step's output, appends it to the log and redraws the step's line as it goes: the step,
# cut where the line would not fit the terminal, its time so far and its progress.
showProgress() {
    local step="$1" log="$2" progress="$3" started="$4" line shown
    local stepStatus="" aptTotal="?" aptFetched=0 aptUnpacked=0 aptSetUp=0 testsFailed=0
    local width=$(($(tput cols 2>/dev/null || echo 80) - 1))
    while IFS= read -r line; do
        printf '%s\n' "$line" >> "$log"
        [ "$progress" = - ] || "$progress" "$line"
        shown=" ... $((SECONDS - started)) s${stepStatus:+, $stepStatus}"
        printf '\r\033[K%s%s' "${step:0:$((width > ${#shown} ? width - ${#shown} : 0))}" "$shown"
    done
    printf '\r\033[K'
}

runStep() { runStepSummarised stepOutcome "$@"; }

runStepSummarised() {
    local summary="$1" step="$2" log="$3" progress="$4" started=$SECONDS status=0 title
    shift 4
    # "Installing (3 missing, log build/install.log)", "Building (log build/build.log)"
    case "$step" in
        *")") title="${step%)}, log $log)" ;;
        *) title="$step (log $log)" ;;
    esac
    mkdir -p "$(dirname "$log")"
    case "$stepLogsStarted" in
        *" $log "*) ;;
        *) : > "$log"; stepLogsStarted+="$log " ;;
    esac
    if [ -t 1 ]; then
        (set -o pipefail; "$@" < /dev/null 2>&1 | showProgress "$step" "$log" "$progress" "$started") ||
            status=$?
        printf '%s ... ' "$title"
    else
        printf '%s ... ' "$title"
        "$@" < /dev/null >> "$log" 2>&1 || status=$?
    fi
    "$summary" "$step" "$log" "$status" "$((SECONDS - started))"
    [ "$status" = 0 ] || exit "$status"
}

# The end of a step's line, given the step, its log, its status and its seconds: "done in 3 s";
# when it failed, "failed after 3 s (status 2)", then on standard error the log's last lines and
# its path.
stepOutcome() {
    local step="$1" log="$2" status="$3" seconds="$4"
    if [ "$status" = 0 ]; then
        echo "done in $seconds s"
        return 0
    fi
    echo "failed after $seconds s (status $status)"
    {
        echo "$step failed; the last lines of its log:"
        tail -n 25 "$log" | sed 's/^/    /'
        wholeLog "$log"
    } >&2
}

# The line that ends what a failed step shows.
wholeLog() { echo "The whole log: $PWD/$1"; }
