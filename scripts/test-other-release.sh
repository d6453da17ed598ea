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
# new every run); --fresh makes a new one. A command given after the options runs there in place
# of the suite, from the project's folder (e.g. scripts/bench.sh). --release 12 or 13 names the
# root's release (either one, this machine's own too); --no-install leaves the project's install
# step out, so that the command meets the root as debootstrap made it (or as earlier runs left it).
# Needs root (or sudo).
# Usage: scripts/test-other-release.sh [--release 12|13] [--fresh] [--no-install] [command ...]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || exec sudo "$0" "$@"

# shellcheck source=/dev/null
hostCodename=$(source /etc/os-release && echo "${VERSION_CODENAME:-}")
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
case "$version" in
    12) codename=bookworm ;;
    13) codename=trixie ;;
    *) echo "--release needs 12 or 13, not '$version'" >&2; exit 2 ;;
esac
command=("${@:-scripts/test.sh}")
area="$PWD/build-debian$version"
root="$area/root"
project=/srv/edgeink

# The first URI that this machine's apt sources give for a suite: one-line sources.list files and
# deb822 .sources files, disabled entries left out.
sourceFor() {
    local suite="$1" file
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed 's/#.*//' "$file" | awk -v suite="$suite" '
            $1 == "deb" {
                i = 2
                if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) print $i
            }'
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        awk -v suite="$suite" '
            function value() { sub(/^[^:]*:[ \t]*/, ""); return $0 }
            function flush() {
                if ((" " types " ") ~ / deb / && tolower(enabled) != "no" && (" " suites " ") ~ (" " suite " ")) {
                    split(uris, uri, " "); print uri[1]
                }
                types = uris = suites = enabled = ""
            }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" { types = value() }
            tolower($1) == "uris:" { uris = value() }
            tolower($1) == "suites:" { suites = value() }
            tolower($1) == "enabled:" { enabled = value() }
            END { flush() }' "$file"
    done
}
mirror=$(sourceFor "$hostCodename" | head -n 1)
security=$(sourceFor "$hostCodename-security" | head -n 1)
[ -n "$mirror" ] || { echo "no apt source of this machine names the Debian mirror for $hostCodename" >&2; exit 1; }

# Mounts below the root live only in the private namespaces of the runs (and of debootstrap); a
# root is never removed while this machine shows one there.
removeRoot() {
    if grep -q " $root[/ ]" /proc/self/mounts; then
        echo "something is still mounted below $root" >&2
        exit 1
    fi
    rm -rf "$root"
}
[ $fresh = 0 ] || removeRoot

started=$SECONDS
phase() { echo "== $1 ($((SECONDS - started)) s so far)" >&2; }

if [ -e "$root/.root-complete" ]; then
    phase "Debian $version root: using the one made $(date -r "$root/.root-complete" '+%F %T') (--fresh for a new one)"
else
    command -v debootstrap > /dev/null || {
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
    }
    removeRoot
    mkdir -p "$area"
    phase "Debian $version root: debootstrap $codename"
    unshare --mount --propagation private -- \
        debootstrap --variant=minbase "$codename" "$root" "$mirror" > "$area/debootstrap.log" ||
        { tail -n 20 "$area/debootstrap.log" >&2; exit 1; }
    {
        echo "deb $mirror $codename main"
        echo "deb $mirror $codename-updates main"
        [ -z "$security" ] || echo "deb $security $codename-security main"
    } > "$root/etc/apt/sources.list"
    # As in any chroot: packages start no services.
    printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
    chmod +x "$root/usr/sbin/policy-rc.d"
    touch "$root/.root-complete"
    phase "Debian $version root made"
fi
# Name resolution as on this machine, for apt inside.
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The project as the repository has it: its tracked files, none of this machine's build folders.
rm -rf "$root$project"
mkdir -p "$root$project"
git ls-files -z | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -xf - -C "$root$project"

# Inside: its own mount and pid namespaces, ended with this script (setpriv's parent-death signal
# reaches unshare, unshare's reaches the namespace's first process, whose end ends all in it).
inside='
    set -e
    root="$1"; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$@"'
runInside() {
    setpriv --pdeathsig KILL -- \
        unshare --mount --propagation private --pid --fork --kill-child=KILL -- \
        /bin/bash -c "$inside" inside "$root" "$1"
}

if [ $install = 1 ]; then
    phase "Debian $version: installing the project's packages (scripts/install-dependencies.sh)"
    # apt's and dpkg's account of the hundreds of packages goes to a log file; its end is shown on
    # a failure. What the release lacks is left for the command's own install step to name.
    runInside "cd $project && scripts/install-dependencies.sh" > "$area/install.log" 2>&1 ||
        { tail -n 30 "$area/install.log" >&2; exit 1; }
fi
phase "Debian $version: ${command[*]}"
status=0
runInside "cd $project && $(printf '%q ' "${command[@]}")" || status=$?
phase "Debian $version: ${command[*]} ended with status $status"
exit "$status"
