#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with (skipped when present).
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    libopencv-dev libx11-dev zlib1g-dev libjpeg-dev
    ocl-icd-opencl-dev opencl-clhpp-headers opencl-c-headers pocl-opencl-icd oclgrind
    libgtest-dev clang libclc-14 lld llvm
    xvfb xauth xdotool x11-utils imagemagick
    python3-matplotlib
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
