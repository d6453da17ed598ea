#!/usr/bin/env bash
# Runs the whole test suite (scripts/test.sh) on the other Debian release than this machine's: in a
# root of Debian 13 on a Debian 12 machine, of Debian 12 on a Debian 13 machine, made by debootstrap
# from the Debian mirror that this machine's apt sources name, in build-debian<N>/root. The
# project's tracked files are copied in afresh, and its own install script installs everything
# inside, as on a fresh machine: every package set, a desktop's packages among them, so that the
# suite meets there what a desktop machine has (this machine's own run may have none of them). The
# run is a private mount namespace and pid namespace of its own: nothing stays mounted, and no
# process stays behind, when it ends or is killed.
# A root made before is used again (its packages stay installed; the project and its builds are
# new every run); debootstrap's own result is kept beside it, as build-debian<N>/minbase.tar, from
# which a root is made again without fetching anything (and scripts/test-package.sh makes its fresh
# roots); --fresh makes a new one by a new debootstrap. The roots' functions are in
# scripts/debian-root.sh. A command given after the options runs there in place of the suite, from
# the project's folder (e.g. scripts/bench.sh). --release 12 or 13 names the
# root's release (either one, this machine's own too); --no-install leaves the project's install
# step out, so that the command meets the root as debootstrap made it (or as earlier runs left it).
# Needs root (or sudo).
# Usage: scripts/test-other-release.sh [--release 12|13] [--fresh] [--no-install] [command ...]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"

source scripts/debian-root.sh
case "$hostCodename" in
    bookworm) version=13 ;;
    trixie) version=12 ;;
    *) echo "this machine is neither Debian 12 nor Debian 13 ('$hostCodename')" >&2; exit 1 ;;
esac

fresh=0
install=1
while [ $# -gt 0 ]; do
    case "$1" in
        --fresh) fresh=1 ;;
        --no-install) install=0 ;;
        --release)
            [ $# -ge 2 ] || { echo "--release needs 12 or 13" >&2; exit 2; }
            version="$2"; shift ;;
        *) break ;;
    esac
    shift
done
codename=$(codenameOf "$version") || exit 2
command=("${@:-scripts/test.sh}")
area="$PWD/build-debian$version"
root="$area/root"
project=/srv/edgeink

# --fresh: a new root from a new debootstrap.
[ $fresh = 0 ] || { removeRoot "$root"; rm -f "$area/minbase.tar"; }

started=$SECONDS
phase() { echo "== $1 ($((SECONDS - started)) s so far)" >&2; }

if [ -e "$root/.root-complete" ]; then
    phase "Debian $version root: using the one made $(date -r "$root/.root-complete" '+%F %T') (--fresh for a new one)"
else
    mkdir -p "$area"
    if [ -f "$area/minbase.tar" ]; then
        phase "Debian $version root: debootstrap's $codename kept in $area/minbase.tar"
    else
        phase "Debian $version root: debootstrap $codename"
    fi
    newRoot "$area" "$codename" "$root"
    touch "$root/.root-complete"
    phase "Debian $version root made"
fi
rm -rf "$root$project"
copyProject "$root" "$project"

if [ $install = 1 ]; then
    phase "Debian $version: installing the project's packages (scripts/install-dependencies.sh)"
    # apt's and dpkg's account of the hundreds of packages goes to a log file; its end is shown on
    # a failure. What the release lacks is left for the command's own install step to name.
    runInside "$root" "cd $project && scripts/install-dependencies.sh" > "$area/install.log" 2>&1 ||
        { tail -n 30 "$area/install.log" >&2; exit 1; }
fi
phase "Debian $version: ${command[*]}"
status=0
runInside "$root" "cd $project && $(printf '%q ' "${command[@]}")" || status=$?
phase "Debian $version: ${command[*]} ended with status $status"
exit "$status"
