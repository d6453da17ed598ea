#!/usr/bin/env bash
# Installs the Debian packages of the sets named (skipped when present), as the running release
# (Debian 12 or 13, from /etc/os-release) has them; with no set named, all of them:
#   program     building and running the program (the edgeInk target)
#   screenshot  the virtual desktop run.sh takes its screenshot in where there is no desktop
#   tests       the test suite: GoogleTest, the test camera's libraries, the GPU toolchains (the
#               clang, libclc, lld and llvm of the release's default clang), oclgrind where it is
#               packaged (with valgrind, which runs the program on it), Mesa's rusticl where the
#               release's Mesa has it, GStreamer's plugins, the X tools, window managers and
#               compositors the tests drive windows with (and the DAMAGE extension's client
#               library, by which they see the windows drawn into)
#   bench       the benchmark: Google Benchmark and its compare.py, the test camera's libraries,
#               its Xvfb servers, GStreamer's plugins and the plots
#   packaging   checking the Debian packages (scripts/test-package.sh): lintian, hardening-check
#               (devscripts), the desktop entry's and the AppStream metainfo's validators,
#               autopkgtest, diffoscope, debootstrap for the fresh roots the packages are built and
#               tried in, and dpkg-dev and the icons' renderer, which the build also asks for
#               (scripts/package.sh installs the Build-Depends of debian/control itself)
#   desktop     what a desktop machine has besides, which changes how Qt and its D-Bus library
#               behave: X11's D-Bus autolaunch, Qt's Wayland platform, the accessibility bus; the
#               suite passes with it (the other release's run has it) and without it
# With the tests set, one line names what the release lacks and what that leaves out.
# One line says what it installs, how many packages are missing and how long it took
# ("All packages present" when none is); apt's and dpkg's own output goes to build/install.log.
# Usage: scripts/install-dependencies.sh [program] [screenshot] [tests] [bench] [packaging] [desktop]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
log=build/install.log

programPackages=(
    cmake g++ make
    libopencv-dev libx11-dev libxrandr-dev qtbase5-dev
    ocl-icd-opencl-dev opencl-clhpp-headers opencl-c-headers pocl-opencl-icd
)
screenshotPackages=(xvfb xdotool imagemagick)
testsPackages=(
    libgtest-dev zlib1g-dev libjpeg-dev
    clang lld llvm
    xvfb xdotool imagemagick
    mutter xwayland dbus openbox
    qtwayland5 x11-xserver-utils sway grim weston gnome-shell
    xfwm4 xfce4-panel kwin-x11 kwin-wayland kwin-style-breeze i3-wm
    libxdamage-dev
    gstreamer1.0-plugins-good
)
# gstreamer1.0-plugins-bad: the pipeline's fpsdisplaysink, which gstreamer1.0-opencv does not bring.
benchPackages=(libjpeg-dev xvfb gstreamer1.0-plugins-good python3-matplotlib libbenchmark-dev libbenchmark-tools
    gstreamer1.0-tools gstreamer1.0-opencv gstreamer1.0-plugins-base gstreamer1.0-x
    gstreamer1.0-plugins-bad)
packagingPackages=(dpkg-dev lintian devscripts desktop-file-utils appstream librsvg2-bin autopkgtest
    diffoscope-minimal debootstrap)
desktopPackages=(dbus-x11 qtwayland5 at-spi2-core)

[ $# -gt 0 ] || set -- program screenshot tests bench packaging desktop

# shellcheck source=/dev/null
source /etc/os-release
release="${NAME:-Linux} ${VERSION_ID:-} (${VERSION_CODENAME:-unknown})"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
listsUpdated=0
updateLists() {
    [ $listsUpdated = 1 ] || { askForSudo; runStep "Updating the package lists" "$log" - $sudo apt-get update -q; }
    listsUpdated=1
}
# A password sudo asks for is asked on a line of its own, before the step's line.
askForSudo() { [ -z "$sudo" ] || $sudo -v; }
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

packages=()
lacking=()
# The tests' packages that depend on the release: the libclc of its default clang, oclgrind and
# Mesa's rusticl where it has them.
addReleaseTestPackages() {
    # A machine that has never read its package lists (a fresh root) knows no package yet.
    installed clang || packaged clang || updateLists

    # The release's default clang is the clang-N its "clang" package depends on; libclc-N matches it.
    local clangDepends clangVersion
    clangDepends=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null ||
                   apt-cache show --no-all-versions clang | sed -n 's/^Depends: //p')
    clangVersion=$(grep -o 'clang-[0-9]*' <<<"$clangDepends" | head -n 1 | cut -d- -f2)
    [ -n "$clangVersion" ] || { echo "cannot tell the default clang of $release" >&2; exit 1; }
    packages+=("libclc-$clangVersion")

    # oclgrind: the kernels' memory check, and the device-choice tests' GPU runtime; valgrind runs
    # the program on it (the driver exits' memcheck rows).
    if installed oclgrind || packaged oclgrind; then
        packages+=(oclgrind valgrind)
    else
        lacking+=("oclgrind (the kernels' memory check OclgrindKernelCheck is skipped; the device-choice tests take rusticl's llvmpipe as their GPU)")
    fi
    # Mesa's OpenCL runtime offers rusticl from Mesa 23 on (Debian 13); Debian 12's has only clover.
    if [ "$(majorVersion mesa-opencl-icd)" -ge 23 ]; then
        packages+=(mesa-opencl-icd)
    else
        lacking+=("rusticl, Mesa's OpenCL (the kernels' exactness tests run on PoCL alone)")
    fi
}

setNames=()
for name in "$@"; do
    case "$name" in
        program) packages+=("${programPackages[@]}"); setNames+=("the program's") ;;
        screenshot) packages+=("${screenshotPackages[@]}"); setNames+=("the screenshot's") ;;
        tests) packages+=("${testsPackages[@]}"); addReleaseTestPackages; setNames+=("the tests'") ;;
        bench) packages+=("${benchPackages[@]}"); setNames+=("the benchmark's") ;;
        packaging) packages+=("${packagingPackages[@]}"); setNames+=("the packaging tools'") ;;
        desktop) packages+=("${desktopPackages[@]}"); setNames+=("the desktop's") ;;
        *) echo "unknown package set '$name' (program, screenshot, tests, bench, packaging, desktop)" >&2; exit 2 ;;
    esac
done

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
    installed "$package" || missing+=("$package")
done
# "the program's, the tests' and the benchmark's"
setsNamed="${setNames[0]}"
for ((i = 1; i < ${#setNames[@]}; i++)); do
    if [ $i = $((${#setNames[@]} - 1)) ]; then setsNamed+=" and "; else setsNamed+=", "; fi
    setsNamed+="${setNames[i]}"
done
if [ ${#missing[@]} -gt 0 ]; then
    updateLists
    runStep "Installing $setsNamed packages (${#missing[@]} missing)" "$log" aptProgress \
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
else
    echo "All packages present"
fi
if [ ${#lacking[@]} -gt 0 ]; then
    message="Not packaged on $release: ${lacking[0]}"
    for item in "${lacking[@]:1}"; do message+="; $item"; done
    echo "$message" >&2
fi
