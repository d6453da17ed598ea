#!/usr/bin/env bash
# Installs what the program needs and is missing, builds the program alone, and runs it from the
# repository root. With a desktop (DISPLAY set) it opens the four live windows; any key in them
# ends it. Without one it runs the same program inside Xvfb (a 1920 x 1080 screen), waits for its
# four windows where the program lays them out, saves a screenshot of them, ends the program with
# a key press and prints the picture's path. One line for each step says what it does, its outcome
# and its time; apt's, dpkg's and CMake's own output goes to logs in build/, whose last lines are
# shown when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
if [ -n "${DISPLAY:-}" ]; then
    scripts/install-dependencies.sh program
else
    scripts/install-dependencies.sh program screenshot
fi
# A build folder of its own configures without the tests and the benchmark, which need packages
# the program does not; one that scripts/test.sh configured keeps them, and what is built stays.
# Without a desktop the virtual screen's program (the one the tests' screens come from) is built too.
options=()
[ -f build/CMakeCache.txt ] || options=(-DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF)
[ -n "${DISPLAY:-}" ] || options+=(--target virtualScreen)
runStep "Building edgeInk" build/build.log buildProgress scripts/build.sh build --target edgeInk "${options[@]}"

if [ -n "${DISPLAY:-}" ]; then
    echo "Running it on the desktop ($DISPLAY): a key in one of its windows ends it"
    exec build/edgeInk
fi

screenshot="$PWD/build/screenshot.png"
work=$(mktemp -d)
screenPid=""
programPid=""
cleanUp() {
    [ -z "$programPid" ] || kill "$programPid" 2>/dev/null || true
    # The screen's program stops its server before it ends.
    [ -z "$screenPid" ] || { kill "$screenPid" 2>/dev/null && wait "$screenPid"; } || true
    rm -rf "$work"
}
trap cleanUp EXIT

echo "Running it on a 1920 x 1080 virtual screen ..."
build/virtualScreen 1920x1080 > "$work/display" 2> "$work/screen.log" &
screenPid=$!
for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    kill -0 "$screenPid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "the virtual screen did not start" >&2; cat "$work/screen.log" >&2; exit 1; }
export DISPLAY="$(cat "$work/display")"
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
# Where no session bus is named, the D-Bus library that Qt loads would start one through
# dbus-launch (dbus-x11), which writes into the home folder and outlives the script; an address of
# a type the library does not know fails the connection at once and starts nothing.
export DBUS_SESSION_BUS_ADDRESS=disabled:

build/edgeInk &
programPid=$!

windowOf() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
names=(preview converted edge effect)
for _ in $(seq 300); do
    ready=1
    for name in "${names[@]}"; do [ -n "$(windowOf "$name")" ] || ready=0; done
    [ $ready = 1 ] && break
    kill -0 "$programPid" 2>/dev/null || break
    sleep 0.1
done
if [ $ready != 1 ]; then
    wait "$programPid" && status=0 || status=$?
    programPid=""
    echo "the program ended (status $status) before its windows opened" >&2
    exit 1
fi

sleep 2 # a few frames, so that every window shows its latest picture
import -window root "$screenshot"

xdotool windowfocus --sync "$(windowOf effect)"
xdotool key space
wait "$programPid" && status=0 || status=$?
programPid=""
echo "$screenshot"
exit "$status"
