#!/usr/bin/env bash
# Times the README's first command as a newcomer meets it: scripts/run.sh in a fresh root of
# Debian 12 or 13 (made by scripts/test-other-release.sh --fresh --no-install, so that nothing
# of the project is installed before it), on the processors given (default 0,1), run as root
# without a desktop. Only run.sh is timed, not the making of the root. Prints one line with the
# time, run.sh's status and the packages installed in the root before and after it.
# Usage: scripts/time-first-run.sh 12|13 [processors]
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: scripts/time-first-run.sh 12|13 [processors]" >&2; exit 2; }
release="$1"
processors="${2:-0,1}"

inside='
    installedPackages() { dpkg-query -W -f="\${db:Status-Abbrev}\n" | grep -c "^ii"; }
    before=$(installedPackages)
    started=$(date +%s.%N)
    status=0
    taskset -c '"$processors"' scripts/run.sh || status=$?
    ended=$(date +%s.%N)
    seconds=$(awk -v a="$started" -v b="$ended" "BEGIN { printf \"%.1f\", b - a }")
    echo "Debian '"$release"': scripts/run.sh on processors '"$processors"': $seconds s, status $status;" \
         "packages installed: $before before, $(installedPackages) after"
    exit $status'
exec scripts/test-other-release.sh --release "$release" --fresh --no-install bash -c "$inside"
