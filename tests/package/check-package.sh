#!/usr/bin/env bash
# Run by scripts/test-package.sh on the release the package was made on, with that release's own
# tools: lintian (no error, no warning), desktop-file-validate on the desktop entry, and each
# fixed-size PNG of the icon of the size its folder names. One line each.
# Usage: tests/package/check-package.sh PACKAGE.deb
set -uo pipefail
package="$1"
contents=$(mktemp -d)
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$package" "$contents"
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

# Tags of info level are shown, not failed: the hardening the Debian build flags add to programs
# built through dpkg-buildflags.
check "lintian, no error or warning" lintian --display-info --fail-on error,warning "$package"
check "desktop-file-validate" desktop-file-validate "$contents"/usr/share/applications/*.desktop

# A PNG's width and height: big-endian words at bytes 16 and 20.
pngSizes() {
    local icon size found=0
    for icon in "$contents"/usr/share/icons/hicolor/*x*/apps/*.png; do
        size=${icon%/apps/*}; size=${size##*/}
        read -r width height < <(od -An -tu1 -j16 -N8 "$icon" |
            awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
        [ "${width}x$height" = "$size" ] || { echo "${icon#"$contents"} is ${width}x$height"; return 1; }
        found=$((found + 1))
    done
    [ $found -gt 0 ] || { echo "no PNG icon"; return 1; }
    echo "$found sizes"
}
check "each PNG icon of its folder's size" pngSizes
exit $((failures > 0))
