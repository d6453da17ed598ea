#!/usr/bin/env bash
# Makes EdgeInk's Debian package for Debian 12 and for Debian 13, each on its own release, and
# checks each: with that release's tools (tests/package/check-package.sh: lintian, the desktop
# entry's validator, the icon's sizes), then installed in a fresh root of its release, where nothing
# but debootstrap's minbase is installed (tests/package/installed-package.sh: apt-get install, the
# program by hand, the desktop entry under mutter, apt-get purge).
# This machine's release makes its package here (scripts/package.sh, in build/); the other one in
# the root scripts/test-other-release.sh uses, build-debian<N>/root (made where there is none), in
# the project's folder there, whose build it reuses. The fresh roots are unpacked from debootstrap's
# result kept in build-debian<N>/minbase.tar (debootstrap makes it where there is none) into
# build-debian<N>/package-root, removed at the end (after a run that was killed, by the next one).
# Each run inside a root is a private mount and pid namespace, so that nothing stays mounted or
# running when the test ends or is killed. One line a step, with its time; fails when any check
# fails.
# Needs root (or sudo).
# Usage: scripts/test-package.sh [--release 12|13]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"
source scripts/debian-root.sh

releases=(12 13)
if [ $# -gt 0 ]; then
    [ "$1" = --release ] && [ $# = 2 ] || { echo "usage: scripts/test-package.sh [--release 12|13]" >&2; exit 2; }
    releases=("$2")
fi
project=/srv/edgeink
started=$SECONDS
phase() { echo "== $1 ($((SECONDS - started)) s so far)" >&2; }

# Makes the release's package and checks it with the release's tools; sets built to its path, and
# screen to that release's virtual screen program, for the desktop entry's run.
makeAndCheck() {
    local version="$1" codename="$2" area="$3"
    if [ "$codename" = "$hostCodename" ]; then
        phase "Debian $version: scripts/package.sh here"
        built=$(scripts/package.sh | tee >(cat >&2) | tail -n 1) &&
            tests/package/check-package.sh "$built" &&
            scripts/build.sh build --target virtualScreen > build/virtualScreen.log &&
            screen="$PWD/build/virtualScreen"
        return
    fi
    local root="$area/root"
    if [ ! -e "$root/.root-complete" ]; then
        mkdir -p "$area"
        phase "Debian $version: the root to build in ($root)"
        newRoot "$area" "$codename" "$root"
        touch "$root/.root-complete"
    fi
    # The tracked files copied over the project's folder there, its build kept.
    copyProject "$root" "$project"
    phase "Debian $version: scripts/package.sh in $root"
    built=$(runInside "$root" "cd $project && scripts/package.sh" | tee >(cat >&2) | tail -n 1) &&
        runInside "$root" "cd $project && tests/package/check-package.sh $built" &&
        runInside "$root" "cd $project && scripts/build.sh build --target virtualScreen > build/virtualScreen.log" &&
        built="$root$built" && screen="$root$project/build/virtualScreen"
}

status=0
for version in "${releases[@]}"; do
    codename=$(codenameOf "$version") || exit 2
    area="$PWD/build-debian$version"
    makeAndCheck "$version" "$codename" "$area" || { status=1; continue; }

    fresh="$area/package-root"
    phase "Debian $version: a fresh root ($fresh)"
    newRoot "$area" "$codename" "$fresh"
    folder=/var/tmp/edgeink-package-test
    mkdir -p "$fresh$folder"
    cp tests/package/*.sh "$built" "$screen" "$fresh$folder/"
    phase "Debian $version: $(basename "$built") installed there"
    runInside "$fresh" "bash $folder/installed-package.sh $folder/$(basename "$built")" || status=1
    removeRoot "$fresh"
done
phase "ended with status $status"
exit "$status"
