#!/usr/bin/env bash
# Installs what is missing, builds Release into build-release/ (with the OpenCL fault layer that
# counts the real program's kernel launches), runs the benchmark from the repository root (where
# it finds the kernel files): its table goes to the output file, its JSON beside it (NAME.json,
# which compare.py from libbenchmark-tools compares with another build's), with two plots
# (NAME.png: the chain; NAME-camera.png: what a live camera costs). The in-process rows run 5
# times, interleaved at random with every other row's runs. The program's runs have Xvfb servers
# of their own; the rest needs no display.
# Usage: scripts/bench.sh [output.txt] [--quick] [--benchmark_filter=REGEX] [other flags of pipelineBench]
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
# The install and build steps print one line each; apt's, dpkg's and CMake's own output goes to
# build/install.log and build-release/build.log.
source scripts/steps.sh
scripts/install-dependencies.sh program bench
runStep "Building the benchmark in Release" build-release/build.log buildProgress \
    scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=ON
mkdir -p "$(dirname "$output")"

# OpenCV's compiled OpenCL programs for the transparent API stay in the build folder.
export OPENCV_OPENCL_CACHE_DIR="$PWD/build-release/opencv-cache"

build-release/bench/pipelineBench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_counters_tabular=true --benchmark_out="${output%.txt}.json" --benchmark_out_format=json \
    "${options[@]}" 2>&1 | tee "$output"
/usr/bin/python3 scripts/plot_bench.py "${output%.txt}.json" "${output%.txt}.png" "${output%.txt}-camera.png"
