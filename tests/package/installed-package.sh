#!/usr/bin/env bash
# Run by scripts/test-package.sh as root inside a fresh root of Debian 12 or 13 (debootstrap's
# minbase, nothing else installed), with the package and this folder's files in the folder of this
# script. Checks, one line each:
#   - the package installs with apt-get and nothing else named (its dependencies suffice: no
#     package they only recommend is installed);
#   - the installed program started by hand from a folder without the kernel files gives its line
#     and status 1;
#   - its desktop entry started as a desktop starts it (Exec in Path, as a user whose home holds
#     nothing of the project) shows the four windows laid out two by two under mutter, each with
#     the WM_CLASS class the entry's StartupWMClass names, and a key ends it with 0 (Xvfb, mutter,
#     xdotool and xprop are installed for this after the package's own install was checked);
#   - apt-get purge leaves no file of it behind.
# Usage: installed-package.sh PACKAGE.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
package="$1"
user=tester
home=/home/$user
entry=/usr/share/applications/org.edgeink.EdgeInk.desktop
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
passed() { echo "passed: $*"; }
aptGet() { DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@" >> "$here/apt.log" 2>&1 ||
            { tail -n 20 "$here/apt.log" >&2; echo "apt-get $* failed" >&2; exit 1; }; }
asUser() { setpriv --reuid=$user --regid=$user --init-groups -- env -i HOME=$home USER=$user LANG=C.UTF-8 \
               PATH=/usr/local/bin:/usr/bin:/bin "$@"; }

# Every path of the root but the kernel's file systems, this test's folder, the home folders (what
# the user's programs write there is the user's) and apt's and dpkg's logs and caches.
fileList() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path "$here" -o -path /home \
        -o -path /var/cache -o -path /var/lib/apt/lists -o -path /var/log \) -prune -o -print | sort
}

aptGet update
useradd --create-home --shell /bin/bash $user
fileList > "$here/before-install"
before=$(dpkg-query -W | wc -l)

started=$SECONDS
aptGet install --no-install-recommends "$package"
if dpkg-query -W -f='${Status}' edgeink 2>/dev/null | grep -q "install ok installed"; then
    passed "apt-get install $(basename "$package"): $(($(dpkg-query -W | wc -l) - before)) packages on $before, in $((SECONDS - started)) s"
else
    fail "apt-get install did not install edgeink"
fi
dpkg-query -L edgeink | sort > "$here/package-files"

# By hand, from the home folder: the kernel files are not there.
status=0
(cd $home && asUser edgeInk > "$here/by-hand.out" 2> "$here/by-hand.err") || status=$?
expected="could not open file src/greyImageFilters.cl -- wrong CWD?"
if [ $status = 1 ] && [ "$(tail -n 1 "$here/by-hand.err")" = "$expected" ] && [ ! -s "$here/by-hand.out" ]; then
    passed "edgeInk started from $home: \"$expected\", status 1"
else
    fail "edgeInk started from $home: status $status (1 expected), standard error:"; cat "$here/by-hand.err" >&2
fi

started=$SECONDS
aptGet install --no-install-recommends xvfb mutter xdotool x11-utils dbus
echo "(Xvfb, mutter, xdotool and xprop installed in $((SECONDS - started)) s)"
status=0
asUser dbus-run-session -- bash "$here/desktop-entry.sh" "$entry" || status=$?
[ $status = 0 ] || fail "the desktop entry's run (status $status)"

started=$SECONDS
aptGet purge edgeink
fileList > "$here/after-purge"
left=$(comm -13 "$here/before-install" "$here/after-purge" | grep -i edgeink || true)
# The package's folders that packages installed since (the desktop's) own too stay, rightly.
leftOfPackage=$(comm -12 "$here/package-files" "$here/after-purge" | comm -23 - "$here/before-install" |
    while IFS= read -r path; do
        [ -d "$path" ] && [ ! -L "$path" ] && dpkg-query -S "$path" > /dev/null 2>&1 || echo "$path"
    done)
if [ -z "$left$leftOfPackage" ] && ! dpkg-query -W edgeink > /dev/null 2>&1; then
    passed "apt-get purge edgeink leaves none of its $(wc -l < "$here/package-files") paths and no file named after it ($((SECONDS - started)) s)"
else
    fail "apt-get purge edgeink left:"; printf '%s\n' "$leftOfPackage" "$left" | sed '/^$/d' | sort -u >&2
    dpkg-query -W edgeink >&2 || true
fi
[ $failures = 0 ]
