#!/usr/bin/env bash
# Makes EdgeInk's Debian packages for Debian 12 and for Debian 13, each on its own release, and
# checks them, one line a step, with its time; fails when any check fails. For each release (the two
# side by side, the lines of each shown when it ends):
#   1. scripts/package.sh builds them in a fresh root of the release, where nothing but
#      debootstrap's minbase is installed before it installs the Build-Depends, so that a missing
#      one fails there; the packages are kept in build/packages-debian<N>/. On Debian 13 it builds
#      them a second time in the same root, from a copy in another folder, later, with another
#      umask, time zone and locale: each .deb of the two builds must be byte for byte the same
#      (diffoscope shows how they differ where it is installed).
#   2. tests/package/built-packages.sh checks them with the release's own tools (lintian,
#      hardening-check): here on this machine's release, in the root scripts/test-other-release.sh
#      uses (build-debian<N>/root, made where there is none) on the other one.
#   3. autopkgtest runs debian/tests on them in another fresh root of the release, through its
#      chroot runner, as a user of that root.
# The fresh roots are unpacked from debootstrap's result kept in build-debian<N>/minbase.tar
# (debootstrap makes it where there is none) into build-debian<N>/build-root and
# build-debian<N>/package-root, removed at the end (after a run that was killed, by the next
# one). The packages their apt fetched are kept in build-debian<N>/apt-archives for the next
# root (the first from the Debian 13 root's own). Each run inside a root is a private mount and pid
# namespace, so that nothing stays mounted or running when the test ends or is killed.
# Needs root (or sudo).
# Usage: scripts/test-package.sh [--release 12|13]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
# The whole test in a pid namespace of its own, whose first process it is: every process it starts,
# those of its subshells among them, ends with it, even when it is killed, and it ends when what
# started it does.
[ "$$" = 1 ] || exec setpriv --pdeathsig KILL -- unshare --pid --fork --kill-child=KILL -- "$0" "$@"
source scripts/debian-root.sh

releases=(12 13)
if [ $# -gt 0 ]; then
    [ "$1" = --release ] && [ $# = 2 ] || { echo "usage: scripts/test-package.sh [--release 12|13]" >&2; exit 2; }
    releases=("$2")
fi
# The release whose packages are built twice.
reproducedRelease=13
project=/srv/edgeink
started=$SECONDS
phase() { echo "== $1 ($((SECONDS - started)) s so far)" >&2; }

scripts/install-dependencies.sh packaging >&2

# A fresh root's apt takes the packages kept in the area (hard links, as the roots are beside it)
# and leaves there those it fetched.
archives=/var/cache/apt/archives
keepFetched() { mkdir -p "$2"; find "$1$archives" -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$2" {} +; }
takeKept() { [ ! -d "$2" ] || find "$2" -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$1$archives" {} +; }
freshRoot() {
    local area="$1" codename="$2" root="$3"
    newRoot "$area" "$codename" "$root"
    # As in the build roots of Debian's own builders: dpkg does not wait for the disk after each
    # file of a root that is thrown away.
    echo force-unsafe-io > "$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
    [ -d "$area/apt-archives" ] || [ ! -d "$area/root$archives" ] || keepFetched "$area/root" "$area/apt-archives"
    takeKept "$root" "$area/apt-archives"
}

# Builds the release's packages in a fresh root; sets packages to the folder they are kept in.
build() {
    local version="$1" codename="$2" area="$3" root="$3/build-root" built
    phase "Debian $version: scripts/package.sh in a fresh root ($root)"
    freshRoot "$area" "$codename" "$root"
    copyProject "$root" "$project"
    built=$(runInside "$root" "cd $project && scripts/package.sh" | tee >(cat >&2) | tail -n 1) || return 1
    keepFetched "$root" "$area/apt-archives"
    packages="$PWD/build/packages-debian$version"
    rm -rf "$packages"
    mkdir -p build
    cp -a "$root$built" "$packages"
    [ "$version" = "$reproducedRelease" ] || return 0

    local again=/var/tmp/elsewhere/edgeink-again
    phase "Debian $version: scripts/package.sh again, in $again, umask 077, TZ=NZ-13, LC_ALL=C"
    copyProject "$root" "$again"
    built=$(runInside "$root" "cd $again && umask 077 && TZ=NZ-13 LC_ALL=C scripts/package.sh" |
                tee >(cat >&2) | tail -n 1) || return 1
    local deb differing=0
    for deb in "$packages"/*.deb; do
        if cmp -s "$deb" "$root$built/$(basename "$deb")"; then
            echo "passed: $(basename "$deb") the same in both builds: $(sha256sum < "$deb" | cut -d' ' -f1)"
        else
            echo "FAILED: $(basename "$deb") differs between the builds" >&2
            sha256sum "$deb" "$root$built/$(basename "$deb")" >&2
            if command -v diffoscope > /dev/null; then
                diffoscope "$deb" "$root$built/$(basename "$deb")" >&2 || true
            fi
            differing=1
        fi
    done
    [ $differing = 0 ]
}

# Checks the packages with the release's tools, here or in the release's root.
checkBuilt() {
    local version="$1" codename="$2" area="$3"
    if [ "$codename" = "$hostCodename" ]; then
        phase "Debian $version: tests/package/built-packages.sh here"
        tests/package/built-packages.sh "$packages"
        return
    fi
    local root="$area/root"
    if [ ! -e "$root/.root-complete" ]; then
        mkdir -p "$area"
        phase "Debian $version: the root to check in ($root)"
        newRoot "$area" "$codename" "$root"
        touch "$root/.root-complete"
    fi
    copyProject "$root" "$project"
    rm -rf "$root$project/build/packages"
    mkdir -p "$root$project/build"
    cp -a "$packages" "$root$project/build/packages"
    phase "Debian $version: tests/package/built-packages.sh in $root"
    runInside "$root" "cd $project && scripts/install-dependencies.sh packaging >&2 &&
                       tests/package/built-packages.sh build/packages"
}

# debian/tests on the built packages, in a fresh root, as its user "tester".
testInstalled() {
    local version="$1" codename="$2" area="$3" root="$3/package-root" status=0
    phase "Debian $version: autopkgtest in a fresh root ($root)"
    freshRoot "$area" "$codename" "$root"
    rm -rf "$area/autopkgtest-source" "$area/autopkgtest-output"
    # Its account of apt's work goes to a log; the tests' own lines and its summary are shown.
    # autopkgtest runs here and reaches the tests in the root through its chroot runner.
    dpkg-source --extract "$packages"/edgeink_*.dsc "$area/autopkgtest-source" > "$area/autopkgtest.log" 2>&1 &&
    inNamespaces "$root" autopkgtest --user tester --setup-commands "useradd --create-home tester" \
        --output-dir "$area/autopkgtest-output" --no-built-binaries \
        "$packages"/edgeink_*_*.deb "$area/autopkgtest-source/" -- chroot "$root" \
        >> "$area/autopkgtest.log" 2>&1 || status=$?
    local test
    for test in $(awk '{ print $1 }' "$area/autopkgtest-output/summary" 2> /dev/null); do
        cat "$area/autopkgtest-output/$test-stdout" "$area/autopkgtest-output/$test-stderr" 2> /dev/null || true
    done
    if [ -s "$area/autopkgtest-output/summary" ]; then
        sed 's/^/autopkgtest: /' "$area/autopkgtest-output/summary"
    else
        tail -n 25 "$area/autopkgtest.log" >&2
    fi
    [ $status = 0 ] || echo "FAILED: autopkgtest ended with status $status; its whole log: $area/autopkgtest.log" >&2
    keepFetched "$root" "$area/apt-archives"
    removeRoot "$root"
    return $status
}

# One release's three steps.
testRelease() {
    local version="$1" codename area status=0
    codename=$(codenameOf "$version") || exit 2
    area="$PWD/build-debian$version"
    mkdir -p "$area"
    if build "$version" "$codename" "$area"; then
        checkBuilt "$version" "$codename" "$area" || status=1
        testInstalled "$version" "$codename" "$area" || status=1
    else
        status=1
    fi
    removeRoot "$area/build-root"
    return $status
}

status=0
if [ ${#releases[@]} = 1 ]; then
    testRelease "${releases[0]}" || status=1
else
    # Both releases side by side: most of their time goes to dpkg, unpacking and setting up the
    # roots' packages on one processor each. Each is this script for one release, ended with it
    # (even when it is killed); its lines are shown when it ends.
    phase "Debian ${releases[*]} side by side; the lines of each when it ends"
    pids=()
    for version in "${releases[@]}"; do
        mkdir -p "build-debian$version"
        setpriv --pdeathsig KILL -- "$0" --release "$version" > "build-debian$version/package-test.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!releases[@]}"; do
        wait "${pids[i]}" || status=1
        cat "build-debian${releases[i]}/package-test.log"
    done
fi
phase "ended with status $status"
exit "$status"
