#!/usr/bin/env bash
# Makes the Debian package of EdgeInk for this machine's release: installs what it needs
# (scripts/install-dependencies.sh program packaging), builds the program and its icons in build/,
# installs them there into a staging root under /usr (cmake --install, component edgeink), and
# makes build/edgeink_<version>_<arch>.deb of it: the version from packaging/changelog, the
# dependencies those dpkg-shlibdeps finds in the program, the package that holds the Qt platform
# plugin OpenCV's windows run on, and an OpenCL driver (PoCL where none is installed). Prints the
# package's path as its last line. Each release's package is made on that release: the program
# links the release's own OpenCV.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
scripts/install-dependencies.sh program packaging
umask 022

# As scripts/run.sh does: a build folder made here is for the program alone.
options=()
[ -f build/CMakeCache.txt ] || options=(-DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF)
runStep "Building edgeInk and its icons" build/build.log buildProgress \
    scripts/build.sh build --target edgeInk --target edgeinkIcons "${options[@]}"

staging=build/package
rm -rf "$staging"
# As dpkg's tools expect it: the package's files in debian/edgeink below the folder they run in.
root="$staging/debian/edgeink"
mkdir -p "$root/DEBIAN"
runStep "Installing it into $root" "$staging/install.log" - \
    env DESTDIR="$PWD/$root" cmake --install build --prefix /usr --component edgeink
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$root/usr/bin/edgeInk"

docs="$root/usr/share/doc/edgeink"
mkdir -p "$docs"
install -m 644 packaging/copyright "$docs/copyright"
gzip -9n < packaging/changelog > "$docs/changelog.gz"
gzip -9n "$root/usr/share/man/man1/edgeInk.1"
chmod -R u=rwX,go=rX "$root"
chmod 755 "$root/usr/bin/edgeInk"

# The Qt platform plugin for X windows is a file of another package on each release (libqt5gui5
# on Debian 12, libqt5gui5t64 on Debian 13): the package that holds it here.
qtPlugins=$(qtpaths --plugin-dir 2>/dev/null || qmake -query QT_INSTALL_PLUGINS)
qtPlatformPackage=$(dpkg-query -S "$qtPlugins/platforms/libqxcb.so" | cut -d: -f1)

cp packaging/control "$staging/debian/control"
cp packaging/changelog "$staging/debian/changelog"
version=$(dpkg-parsechangelog -l "$staging/debian/changelog" -S Version)
architecture=$(dpkg --print-architecture)
package="build/edgeink_${version}_${architecture}.deb"
makePackage() {
    (cd "$staging" &&
        dpkg-shlibdeps -Tdebian/substvars -e debian/edgeink/usr/bin/edgeInk &&
        dpkg-gencontrol -pedgeink -Pdebian/edgeink -Tdebian/substvars \
            -Vedgeink:QtPlatformPlugin="$qtPlatformPackage") &&
    (cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | sort -z | xargs -0 md5sum) \
        > "$root/DEBIAN/md5sums" &&
    chmod 644 "$root/DEBIAN/md5sums" &&
    dpkg-deb --root-owner-group -Zxz --build "$root" "$package"
}
runStep "Making $package" "$staging/package.log" - makePackage
echo "$PWD/$package"
