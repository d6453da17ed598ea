#!/usr/bin/env bash
# Makes EdgeInk's Debian packages for this machine's release from debian/, as Debian's builders
# make them: installs the Build-Depends that debian/control names (apt-get build-dep, which brings
# build-essential with them), builds the source package from a copy of the repository's tracked
# files (dpkg-source), unpacks it and builds the binary packages edgeink and edgeink-dbgsym from it
# (dpkg-buildpackage, unsigned). Everything it writes stays in build/packages/: the source package,
# the binary packages, their .buildinfo and .changes, and build.log; the unpacked tree is removed.
# Prints that folder's path as its last line. Each release's packages are made on that release: the
# program links the release's own OpenCV.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
aptGet() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@"; }
# How many packages apt would install for the Build-Depends, 0 when all are there. (The simulation
# itself fails where the package lists do not know them yet, as in a fresh root.)
missingBuildDepends() { apt-get build-dep --simulate ./ 2>/dev/null | grep -c '^Inst ' || true; }

output=build/packages
log="$output/build.log"
rm -rf "$output"
mkdir -p "$output"
if ! apt-get build-dep --simulate ./ > /dev/null 2>&1 || [ "$(missingBuildDepends)" -gt 0 ]; then
    [ -z "$sudo" ] || $sudo -v
    runStep "Updating the package lists" "$log" - aptGet update
    runStep "Installing the Build-Depends ($(missingBuildDepends) missing)" "$log" aptProgress \
        aptGet build-dep --no-install-recommends ./
else
    echo "All Build-Depends present"
fi

version=$(dpkg-parsechangelog -S Version)
tree="$output/edgeink-$version"
# The repository's tracked files; in a copy without git (the test's roots get one), all of its files
# but the build folders.
trackedFiles() {
    if git rev-parse --git-dir > /dev/null 2>&1; then
        git ls-files -z | while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done
    else
        find . \( -path './build*' -prune \) -o -type f -printf '%P\0'
    fi
}
copyTracked() {
    mkdir -p "$tree"
    trackedFiles | tar --null -T - -cf - | tar -xf - -C "$tree"
}
runStep "Copying the tracked files into $tree" "$log" - copyTracked
runStep "Building the source package edgeink_$version.dsc" "$log" - \
    bash -c "cd $output && dpkg-source --build edgeink-$version && rm -rf edgeink-$version"
runStep "Unpacking it into $tree" "$log" - \
    bash -c "cd $output && dpkg-source --extract edgeink_$version.dsc edgeink-$version"
runStep "Building the binary packages from it" "$log" buildProgress \
    bash -c "cd $tree && dpkg-buildpackage --build=binary --no-sign"
rm -rf "$tree"
echo "$PWD/$output"
