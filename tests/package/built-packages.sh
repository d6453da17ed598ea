#!/usr/bin/env bash
# Checks the packages scripts/package.sh made, with the tools of the release they were made on,
# one line each: lintian (pedantic, every level shown) finds no tag on the source package and the
# binary packages; hardening-check finds the program built with every protection the release's
# build flags give; edgeink-dbgsym holds the program's debugging symbols.
# Usage: tests/package/built-packages.sh FOLDER (scripts/package.sh's last line)
set -uo pipefail
folder="$1"
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
failures=0
check() {
    local what="$1" output
    shift
    if output=$("$@" 2>&1); then
        echo "passed: $what${output:+: $(tr '\n' ' ' <<< "$output")}"
    else
        echo "FAILED: $what:" >&2
        printf '%s\n' "$output" >&2
        failures=$((failures + 1))
    fi
}

# Overridden tags stay silent; each override gives its reason in debian/*lintian-overrides.
lintianClean() {
    local tags
    tags=$(lintian --pedantic --display-info --fail-on none "$@" 2>/dev/null | grep '^[EWIPX]: ')
    [ -z "$tags" ] || { echo "$tags"; return 1; }
}
check "lintian on the source package, no tag" lintianClean "$folder"/edgeink_*.dsc
check "lintian on the binary packages, no tag" lintianClean "$folder"/edgeink_*_*.changes

dpkg-deb -x "$folder"/edgeink_*_*.deb "$contents/edgeink"
dpkg-deb -x "$folder"/edgeink-dbgsym_*_*.deb "$contents/dbgsym"
program="$contents/edgeink/usr/bin/edgeInk"

# The protections dpkg-buildflags gives with hardening=+all: Debian 12's dpkg (1.21) has no stack
# clash protection and no control-flow protection (CET) among them, Debian 13's has both.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
protections=("Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding")
[ "$codename" = bookworm ] || protections+=("Stack clash protection" "Control flow integrity")
# Fortify: the program is compiled with _FORTIFY_SOURCE (every compile line of the build's log shows
# it), but the compiler proves its few calls of fortifiable functions safe (a read into an array of
# its size, a copy of a length checked against the room for it) and so calls none of their checked
# forms, which hardening-check counts as "no".
hardened() {
    local report protection line
    report=$(hardening-check --verbose "$program") || true
    for protection in "${protections[@]}"; do
        line=$(grep "^ $protection: " <<< "$report")
        [ "${line#*: }" = yes ] || { echo "$report"; return 1; }
    done
    local compiles
    compiles=$(grep -c 'c++ .*\.o -c ' "$folder/build.log")
    [ "$compiles" -gt 0 ] && ! grep 'c++ .*\.o -c ' "$folder/build.log" | grep -vq -- '-D_FORTIFY_SOURCE=[23]' ||
        { echo "no compile line, or one without -D_FORTIFY_SOURCE, in $folder/build.log"; return 1; }
    printf '%s; ' "${protections[@]}"
    echo "_FORTIFY_SOURCE on all $compiles compile lines"
}
check "hardening-check: every protection of the release's build flags" hardened

symbols() {
    local id
    id=$(readelf --notes "$program" 2>/dev/null | sed -n 's/^ *Build ID: //p')
    [ -n "$id" ] && [ ! -e "$contents/edgeink/usr/lib/debug" ] &&
        [ -f "$contents/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" ] &&
        ! readelf --sections "$program" 2>/dev/null | grep -q '\.debug_info' &&
        readelf --sections "$contents/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>/dev/null | grep -q '\.debug_info' ||
        { echo "build id '$id', the dbgsym package holds: $(cd "$contents/dbgsym" && find . -type f)"; return 1; }
    echo "build id $id"
}
check "the program stripped, its symbols in edgeink-dbgsym" symbols
exit $((failures > 0))
