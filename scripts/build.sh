#!/usr/bin/env bash
# Configures and builds the project into build/ (or the folder given as $1), with the CMake
# options that follow; --target NAME (any number of times) builds those targets alone.
# Usage: scripts/build.sh [folder] [--target NAME] [cmake option ...]
set -euo pipefail
cd "$(dirname "$0")/.."
buildDir="${1:-build}"
shift || true
targets=()
options=()
while [ $# -gt 0 ]; do
    case "$1" in
        --target) targets+=(--target "$2"); shift ;;
        *) options+=("$1") ;;
    esac
    shift
done
cmake -S . -B "$buildDir" "${options[@]}" > /dev/null
cmake --build "$buildDir" -j "$(nproc)" "${targets[@]}"
