#!/usr/bin/env bash
# Makes the Debian package of BUILD_DIR with CPack, checks it with lintian (any error fails; the
# warnings and notes are printed), prints its size and dependencies, and installs it on a fresh
# Debian 12 root (packaging/fresh_machine.sh).
# Usage: packaging/check.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/packages.sh"
build=$(cd "$1" && pwd)
ensure_packages lintian debootstrap debian-archive-keyring

rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
echo "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# lintian warns on stderr that it runs as root; that line is not about the package.
status=0
lintian --display-info --pedantic --fail-on error "$deb" 2> >(grep -v 'root privileges' >&2) > "$build/lintian.log" || status=$?
echo "lintian: $(grep -c '^E:' "$build/lintian.log" || true) errors, $(grep -c '^W:' "$build/lintian.log" || true) warnings, $(grep -c '^[IP]:' "$build/lintian.log" || true) notes"
grep -E '^[EWIP]:' "$build/lintian.log" || true
[ $status -eq 0 ] || { echo "lintian failed (status $status)"; exit 1; }

"$top/packaging/fresh_machine.sh" "$deb"
