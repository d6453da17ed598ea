#!/usr/bin/env bash
# Configures and builds the project into build/ (or the folder given as $1).
set -euo pipefail
cd "$(dirname "$0")/.."
buildDir="${1:-build}"
shift || true
cmake -S . -B "$buildDir" "$@" > /dev/null
cmake --build "$buildDir" -j "$(nproc)"
