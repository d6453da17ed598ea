#!/usr/bin/env bash
# Installs what is missing, builds Release into build-release/ (with the OpenCL fault layer that
# counts the real program's kernel launches), runs the benchmark from the repository root (where
# it finds the kernel files) and keeps its output in a file, with a plot of it beside. Without a
# desktop (no DISPLAY) it runs under its own Xvfb server, stopped at the end.
# Usage: scripts/bench.sh [output.txt] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
output="build-release/bench.txt"
options=()
for argument in "$@"; do
    case "$argument" in
        --*) options+=("$argument") ;;
        *) output="$argument" ;;
    esac
done
scripts/install-dependencies.sh
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON
mkdir -p "$(dirname "$output")"

work=$(mktemp -d)
serverPid=""
cleanUp() {
    [ -z "$serverPid" ] || kill "$serverPid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanUp EXIT
if [ -z "${DISPLAY:-}" ]; then
    source scripts/virtual-display.sh
    # Large enough for the four windows of a 3840 x 2160 frame to open at their full size.
    startVirtualDisplay 3840x2160 "$work"
fi
# OpenCV's compiled OpenCL programs for the transparent API stay in the build folder.
export OPENCV_OPENCL_CACHE_DIR="$PWD/build-release/opencv-cache"

build-release/bench/pipelineBench "${options[@]}" | tee "$output"
/usr/bin/python3 scripts/plot_bench.py "$output" "${output%.txt}.png"
