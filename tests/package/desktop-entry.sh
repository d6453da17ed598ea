#!/usr/bin/env bash
# Run by installed-package.sh as the test's user, in a D-Bus session of its own as a desktop has
# one: starts a virtual screen (1920 x 1080, virtualScreen beside this script) and mutter, starts
# the desktop entry's Exec in its Path as a desktop does, waits for the four windows laid out two
# by two, checks their WM_CLASS class against the entry's StartupWMClass, ends the program with a
# key and expects status 0. Everything it starts ends with it (and with the pid namespace it runs
# in).
# Usage: dbus-run-session -- desktop-entry.sh ENTRY
set -euo pipefail
entry="$1"
session=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2> /dev/null; wait; rm -rf "$session"' EXIT

# The virtual screen the tests and scripts/run.sh use, built with the package's release.
"$(dirname "$0")/virtualScreen" 1920x1080 > "$session/display" 2> "$session/screen.log" &
pids+=($!)
for _ in $(seq 300); do [ -s "$session/display" ] && break; sleep 0.1; done
[ -s "$session/display" ] || { echo "FAILED: the virtual screen did not start" >&2; cat "$session/screen.log" >&2; exit 1; }
export DISPLAY="$(cat "$session/display")"
mkdir -m 700 "$session/runtime"
export XDG_RUNTIME_DIR="$session/runtime"

key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
execLine=$(key Exec)
path=$(key Path)
windowClass=$(key StartupWMClass)

mutter --x11 --replace > "$session/mutter.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id' && break
    sleep 0.1
done

started=$SECONDS
# shellcheck disable=SC2086 # the entry's Exec is a command line without field codes
(cd "$path" && exec $execLine) > "$session/program.out" 2> "$session/program.err" &
program=$!
pids+=("$program")

# The program's own window of a title (the window manager's frame around it may carry the title too).
windowOf() { xdotool search --all --onlyvisible --pid "$program" --name "^$1\$" 2> /dev/null | head -n 1; }
titles=(preview converted edge effect)
numbersOf() { sed -n 's/.*= //p' | tr -d ',' | head -n 1; }
# The four windows' framed rectangles (their own, widened by the frame mutter gives them) in the
# titles' order, "x y width height" each, from xwininfo's root coordinates and
# _NET_FRAME_EXTENTS; fails while a window or its frame is missing.
rectangles() {
    local title id x y width height left right top bottom
    for title in "${titles[@]}"; do
        id=$(windowOf "$title")
        [ -n "$id" ] || return 1
        read -r x y width height < <(xwininfo -id "$id" | awk -F: '
            /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
            /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } END { print x, y, w, h }')
        read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | numbersOf)
        [ -n "$bottom" ] || return 1
        echo "$((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom))"
    done
}
# Two by two in the titles' order, none over another, all in the work area ("x y width height").
twoByTwo() {
    awk -v area="$2" '
        BEGIN { split(area, a, " ") }
        { x[NR] = $1; y[NR] = $2; w[NR] = $3; h[NR] = $4 }
        END {
            if (NR != 4) exit 1
            for (i = 1; i <= 4; i++) {
                if (w[i] <= 0 || h[i] <= 0 || x[i] < a[1] || y[i] < a[2] || x[i] + w[i] > a[1] + a[3] || y[i] + h[i] > a[2] + a[4]) exit 1
                for (j = i + 1; j <= 4; j++)
                    if (x[i] < x[j] + w[j] && x[j] < x[i] + w[i] && y[i] < y[j] + h[j] && y[j] < y[i] + h[i]) exit 1
            }
            exit !(y[1] == y[2] && y[3] == y[4] && x[1] == x[3] && x[2] == x[4] && x[2] > x[1] && y[3] > y[1])
        }' <<< "$1"
}
laidOut=""
for _ in $(seq 300); do
    kill -0 "$program" 2> /dev/null || break
    workArea=$(xprop -root _NET_WORKAREA | numbersOf | cut -d' ' -f1-4)
    shown=$(rectangles) && twoByTwo "$shown" "$workArea" && { laidOut=yes; break; }
    sleep 0.2
done
failures=0
if [ -n "$laidOut" ]; then
    echo "passed: the entry (cd $path && $execLine) shows the four windows two by two in the work area ($workArea) under mutter ($((SECONDS - started)) s): $(tr '\n' ';' <<< "$shown")"
else
    echo "FAILED: the four windows were not laid out two by two in the work area ($workArea) in 60 s; seen: $(rectangles | tr '\n' ';'); the program's standard error:" >&2
    cat "$session/program.err" >&2
    exit 1
fi

classes=""
for title in "${titles[@]}"; do
    # WM_CLASS(STRING) = "instance", "class"
    classes+="$(xprop -id "$(windowOf "$title")" WM_CLASS | sed -n 's/.*= ".*", "\(.*\)"$/\1/p') "
done
if [ "$classes" = "$windowClass $windowClass $windowClass $windowClass " ]; then
    echo "passed: each window's WM_CLASS class is the entry's StartupWMClass, $windowClass"
else
    echo "FAILED: the windows' WM_CLASS classes are '$classes', the entry's StartupWMClass '$windowClass'" >&2
    failures=1
fi

xdotool windowfocus --sync "$(windowOf effect)"
xdotool key space
status=0
timeout 30 tail --pid="$program" -f /dev/null || status=timeout
[ "$status" = timeout ] || { wait "$program" || status=$?; }
if [ "$status" = 0 ]; then
    echo "passed: a key ends it with status 0"
else
    echo "FAILED: after the key the program ended with status $status; its standard error:" >&2
    cat "$session/program.err" >&2
    failures=1
fi
exit "$failures"
