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

codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# Overridden tags stay silent; each override gives its reason in debian/*lintian-overrides. Debian
# 12's lintian is older than the package's policy and overrides, which follow Debian 13's: it knows
# the policy up to 4.6.2, and not the AppStream check whose one finding Debian 13's needs overridden
# (the project has no homepage). It shows those two, and only those, on Debian 12.
olderLintianTags=()
[ "$codename" != bookworm ] || olderLintianTags=(
    "W: edgeink source: newer-standards-version 4.7.2 (current is 4.6.2)"
    "E: edgeink: alien-tag appstream-metadata-validation-failed [usr/share/lintian/overrides/edgeink:8]")
lintianClean() {
    local tags
    tags=$(lintian --pedantic --display-info --fail-on none "$@" 2>/dev/null | grep '^[EWIPX]: ' |
           grep -vxF -f <(printf '%s\n' "${olderLintianTags[@]}" "no tag to leave out"))
    [ -z "$tags" ] || { echo "$tags"; return 1; }
}
check "lintian on the source package, no tag" lintianClean "$folder"/edgeink_*.dsc
check "lintian on the binary packages, no tag" lintianClean "$folder"/edgeink_*_*.changes

dpkg-deb -x "$folder"/edgeink_*_*.deb "$contents/edgeink"
dpkg-deb -x "$folder"/edgeink-dbgsym_*_*.deb "$contents/dbgsym"
program="$contents/edgeink/usr/bin/edgeInk"

# The protections dpkg-buildflags gives with hardening=+all, each as hardening-check sees it and as
# the build's compile lines show it. Debian 12's dpkg (1.21) has no stack clash protection and no
# control-flow protection (CET) among them; Debian 13's has both, but there hardening-check sees
# neither in any program: stack clash probes only in functions with a frame larger than a page,
# which the program has none of, and the linker drops the program's CET property because Debian
# 13's C library start files carry none. So for these two the compile lines show the flag, and the
# program's functions start with the instruction CET's branch tracking needs (endbr64). Fortify:
# every compile line has _FORTIFY_SOURCE, but the compiler proves the program's few calls of
# fortifiable functions safe (a read into an array of its size, a copy of a length checked against
# the room for it) and calls none of their checked forms, which hardening-check counts as "no".
seenProtections=("Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding")
compileFlags=(-D_FORTIFY_SOURCE= -fstack-protector-strong)
[ "$codename" = bookworm ] || compileFlags+=(-fstack-clash-protection -fcf-protection)
compileLines() { grep 'c++ .*\.o -c ' "$folder/build.log"; }
hardened() {
    local report protection line flag compiles
    report=$(hardening-check --verbose "$program") || true
    for protection in "${seenProtections[@]}"; do
        line=$(grep "^ $protection: " <<< "$report")
        [ "${line#*: }" = yes ] || { echo "$report"; return 1; }
    done
    compiles=$(compileLines | wc -l)
    [ "$compiles" -gt 0 ] || { echo "no compile line in $folder/build.log"; return 1; }
    for flag in "${compileFlags[@]}"; do
        [ "$(compileLines | grep -c -- " $flag")" = "$compiles" ] ||
            { echo "a compile line without $flag in $folder/build.log"; return 1; }
    done
    if [ "$codename" != bookworm ] && [ "$(objdump --disassemble "$program" | grep -c endbr64)" = 0 ]; then
        echo "no endbr64 in the program"; return 1
    fi
    printf '%s; ' "${seenProtections[@]}"
    echo "${compileFlags[*]} on all $compiles compile lines"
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
