#!/usr/bin/env bash
# Installs what is missing, builds Release into build-release/, runs the benchmark from the
# repository root (where it finds the kernel files) and keeps its output in a file, with a plot
# of it beside. Usage: scripts/bench.sh [output.txt] [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-build-release/bench.txt}"
shift || true
scripts/install-dependencies.sh
scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
mkdir -p "$(dirname "$output")"
build-release/bench/pipelineBench "$@" | tee "$output"
/usr/bin/python3 scripts/plot_bench.py "$output" "${output%.txt}.png"
