# Sourced by the scripts that work in roots of Debian 12 or 13 made by debootstrap
# (scripts/test-other-release.sh, scripts/test-package.sh); needs root. It sets hostCodename,
# mirror and security from this machine's own apt sources, and gives:
#   codenameOf VERSION          bookworm for 12, trixie for 13 (fails for any other)
#   newRoot AREA CODENAME ROOT  makes ROOT anew, as debootstrap's minbase of CODENAME with the apt
#                               sources and the policy-rc.d any chroot has; debootstrap's result is
#                               kept as AREA/minbase.tar and unpacked from there on later calls
#   removeRoot ROOT             removes ROOT, unless something is mounted below it
#   copyProject ROOT FOLDER     copies the project's tracked files into FOLDER of ROOT
#   runInside ROOT COMMAND      runs COMMAND (bash) in ROOT, as root, in a private mount and pid
#                               namespace that ends, with every process in it, when the caller ends
#   inNamespaces ROOT PROGRAM ...  runs PROGRAM here in such namespaces, with ROOT's /proc, /dev,
#                               /sys and /tmp mounted (autopkgtest's chroot runner in ROOT)

# shellcheck source=/dev/null
hostCodename=$(source /etc/os-release && echo "${VERSION_CODENAME:-}")

codenameOf() {
    case "$1" in
        12) echo bookworm ;;
        13) echo trixie ;;
        *) echo "--release needs 12 or 13, not '$1'" >&2; return 2 ;;
    esac
}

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

# Mounts below a root live only in the private namespaces of the runs (and of debootstrap); a
# root is never removed while this machine shows one there.
removeRoot() {
    if grep -q " $1[/ ]" /proc/self/mounts; then
        echo "something is still mounted below $1" >&2
        exit 1
    fi
    rm -rf "$1"
}

newRoot() {
    local area="$1" codename="$2" root="$3"
    removeRoot "$root"
    mkdir -p "$root"
    if [ -f "$area/minbase.tar" ]; then
        tar --numeric-owner --xattrs -xf "$area/minbase.tar" -C "$root"
        return
    fi
    command -v debootstrap > /dev/null || {
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
    }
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
    tar --numeric-owner --xattrs -cf "$area/minbase.tar.part" -C "$root" . &&
        mv "$area/minbase.tar.part" "$area/minbase.tar"
}

# The project as the repository has it: its tracked files, none of this machine's build folders.
copyProject() {
    mkdir -p "$1$2"
    git ls-files -z | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        tar --null -T - -cf - | tar -xf - -C "$1$2"
}

# Runs COMMAND ... (a program and its arguments, here) in its own mount and pid namespaces, with the
# kernel's file systems mounted in ROOT for what runs there, all ended with the calling script
# (setpriv's parent-death signal reaches unshare, unshare's reaches the namespace's first process,
# whose end ends all in it).
withRootMounts='
    set -e
    root="$1"; shift
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --rbind /sys "$root/sys"
    mount -t tmpfs tmpfs "$root/tmp"
    exec "$@"'
inNamespaces() {
    # Name resolution as on this machine, for apt inside.
    cp -L /etc/resolv.conf "$1/etc/resolv.conf"
    setpriv --pdeathsig KILL -- \
        unshare --mount --propagation private --pid --fork --kill-child=KILL -- \
        /bin/bash -c "$withRootMounts" inside "$@"
}
runInside() {
    inNamespaces "$1" chroot "$1" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$2"
}
