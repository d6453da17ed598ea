#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program from the repository root.
# With a desktop (DISPLAY set) it opens the four live windows; any key in them ends it.
# Without one it runs the same program inside Xvfb, lays the four windows out two by two,
# saves a screenshot of them, ends the program with a key press and prints the picture's path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-dependencies.sh
scripts/build.sh build > /dev/null

if [ -n "${DISPLAY:-}" ]; then
    exec build/edgeInk
fi

screenshot="$PWD/build/screenshot.png"
work=$(mktemp -d)
serverPid=""
programPid=""
cleanUp() {
    [ -z "$programPid" ] || kill "$programPid" 2>/dev/null || true
    [ -z "$serverPid" ] || kill "$serverPid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanUp EXIT

source scripts/virtual-display.sh
startVirtualDisplay 1320x1160 "$work"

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

# Two by two, in the order the windows were made, each large enough for a 640 x 480 picture.
positions=("0 0" "660 0" "0 580" "660 580")
for i in "${!names[@]}"; do
    window=$(windowOf "${names[$i]}")
    xdotool windowsize --sync "$window" 660 575
    xdotool windowmove --sync "$window" ${positions[$i]}
done
sleep 2 # a few frames, so that every window shows its latest picture
import -window root "$screenshot"

xdotool windowfocus --sync "$(windowOf effect)"
xdotool key space
wait "$programPid" && status=0 || status=$?
programPid=""
echo "$screenshot"
exit "$status"
