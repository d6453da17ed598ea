# Sourced by the scripts that need a display where there is no desktop:
#   startVirtualDisplay WIDTHxHEIGHT FOLDER
# starts Xvfb (-noreset: like a desktop, it stays up when its last client leaves) with a screen of
# that size, sets serverPid to its process, and exports DISPLAY, an XDG_RUNTIME_DIR inside FOLDER
# and a D-Bus session address that names no bus. The caller stops the server (kill "$serverPid")
# and removes FOLDER.
# Where no session bus is named, the D-Bus library that Qt loads would start one through
# dbus-launch (dbus-x11), which writes into the home folder and outlives the script; an address of
# a type the library does not know fails the connection at once and starts nothing.
startVirtualDisplay() {
    local screen="$1" folder="$2"
    Xvfb -noreset -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
    serverPid=$!
    for _ in $(seq 100); do [ -s "$folder/display" ] && break; sleep 0.1; done
    [ -s "$folder/display" ] || { echo "Xvfb did not start" >&2; cat "$folder/xvfb.log" >&2; return 1; }
    export DISPLAY=":$(cat "$folder/display")"
    mkdir -m 700 "$folder/runtime"
    export XDG_RUNTIME_DIR="$folder/runtime"
    export DBUS_SESSION_BUS_ADDRESS=disabled:
}
