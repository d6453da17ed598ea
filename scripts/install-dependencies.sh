#!/usr/bin/env bash
# Installs the Debian packages the project builds, runs and tests with (skipped when present), as
# the running release (Debian 12 or 13, from /etc/os-release) has them: the clang, libclc, lld and
# llvm of the release's default clang, oclgrind where it is packaged, Mesa's rusticl where the
# release's Mesa has it. One line names what the release lacks and what that leaves out.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    libopencv-dev libx11-dev zlib1g-dev libjpeg-dev
    ocl-icd-opencl-dev opencl-clhpp-headers opencl-c-headers pocl-opencl-icd
    libgtest-dev clang lld llvm
    xvfb xauth xdotool x11-utils imagemagick
    gstreamer1.0-plugins-good
    python3-matplotlib
)

# shellcheck source=/dev/null
source /etc/os-release
release="${NAME:-Linux} ${VERSION_ID:-} (${VERSION_CODENAME:-unknown})"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
listsUpdated=0
updateLists() {
    [ $listsUpdated = 1 ] || $sudo apt-get update -qq
    listsUpdated=1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
packaged() { [ -n "$(apt-cache madison "$1" 2>/dev/null)" ]; }
# The major version of a package as installed, else as the package lists offer it (0: neither).
majorVersion() {
    local version
    version=$(dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true)
    [ -n "$version" ] ||
        version=$(apt-cache show --no-all-versions "$1" 2>/dev/null | sed -n 's/^Version: //p')
    version=${version#*:}
    echo "${version%%.*}" | grep -o '^[0-9]*' || echo 0
}

# A machine that has never read its package lists (a fresh root) knows no package yet.
packaged clang || updateLists

# The release's default clang is the clang-N its "clang" package depends on; libclc-N matches it.
clangDepends=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null ||
               apt-cache show --no-all-versions clang | sed -n 's/^Depends: //p')
clangVersion=$(grep -o 'clang-[0-9]*' <<<"$clangDepends" | head -n 1 | cut -d- -f2)
[ -n "$clangVersion" ] || { echo "cannot tell the default clang of $release" >&2; exit 1; }
packages+=("libclc-$clangVersion")

lacking=()
# oclgrind: the kernels' memory check, and the device-choice tests' GPU runtime.
if installed oclgrind || packaged oclgrind; then
    packages+=(oclgrind)
else
    lacking+=("oclgrind (the kernels' memory check OclgrindKernelCheck is skipped; the device-choice tests take rusticl's llvmpipe as their GPU)")
fi
# Mesa's OpenCL runtime offers rusticl from Mesa 23 on (Debian 13); Debian 12's has only clover.
if [ "$(majorVersion mesa-opencl-icd)" -ge 23 ]; then
    packages+=(mesa-opencl-icd)
else
    lacking+=("rusticl, Mesa's OpenCL (the kernels' exactness tests run on PoCL alone)")
fi

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    updateLists
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#lacking[@]} -gt 0 ]; then
    message="Not packaged on $release: ${lacking[0]}"
    for item in "${lacking[@]:1}"; do message+="; $item"; done
    echo "$message" >&2
fi
