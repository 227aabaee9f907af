#!/usr/bin/env bash
# Builds the Debian source package and both binary packages the Debian way (dpkg-source, then
# `dpkg-buildpackage -us -uc -b`) from a clean copy of the source tree, checks them with lintian
# (pedantic: an error or a warning fails, notes are printed and must be explained in
# packaging/NOTES.md) and both programs with hardening-check, checks that the installed README
# links only installed files, prints the packages' sizes and relations, and installs them on a
# fresh Debian 12 root, where the package test runs (packaging/fresh_machine.sh).
# The copy is what `git clone` would give, with the working tree's changes to tracked files; it
# and the packages are made in BUILD_DIR/debian.
# Usage: packaging/check.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/packages.sh"
build=$(cd "$1" && pwd)
# What dpkg-buildpackage needs besides the build's own packages (./test installs those), and
# the checkers.
ensure_packages "${viewer_packages[@]}" libgtest-dev build-essential debhelper dpkg-dev fakeroot \
    git devscripts lintian autopkgtest debootstrap debian-archive-keyring

work="$build/debian"
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
source=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Source)
rm -rf "$work"
mkdir -p "$work/$source-$version"
tree=$(git -C "$top" stash create)
git -C "$top" archive "${tree:-HEAD}" | tar -x -C "$work/$source-$version"

began=$SECONDS
(cd "$work/$source-$version" && dpkg-source --build . > ../source.log 2>&1 &&
    DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)} ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -us -uc -b > ../build.log 2>&1) ||
    { tail -n 40 "$work/source.log" "$work/build.log"; echo "dpkg-buildpackage failed"; exit 1; }
echo "dpkg-buildpackage -us -uc -b: $(cd "$work" && ls *.deb | tr '\n' ' ')($((SECONDS - began)) s)"
debs=()
for package in $(sed -n 's/^Package: //p' "$top/debian/control"); do
    deb="$work/${package}_${version}_$(dpkg-architecture -q DEB_HOST_ARCH).deb"
    debs+=("$deb")
    echo "$package: $(stat -c %s "$deb") bytes, installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
    for field in Depends Recommends Suggests; do
        value=$(dpkg-deb -f "$deb" $field)
        [ -z "$value" ] || echo "  $field: $value"
    done
done

# lintian warns on stderr that it runs as root; that line is not about the packages.
status=0
lintian --pedantic --display-info --fail-on error,warning "$work/${source}_$version.dsc" \
    "$work"/*.changes 2> >(grep -v 'root privileges' >&2) > "$work/lintian.log" || status=$?
echo "lintian: $(grep -c '^E:' "$work/lintian.log" || true) errors, $(grep -c '^W:' "$work/lintian.log" || true) warnings, $(grep -c '^[IP]:' "$work/lintian.log" || true) notes"
cat "$work/lintian.log"
[ $status -eq 0 ] || { echo "lintian failed (status $status)"; exit 1; }
unexplained=$(sed -nE 's/^[IP]: [^:]+: ([a-z0-9-]+).*/\1/p' "$work/lintian.log" | sort -u |
    while read -r tag; do grep -qF "\`$tag\`" "$top/packaging/NOTES.md" || echo "$tag"; done)
[ -z "$unexplained" ] || { echo "lintian notes not explained in packaging/NOTES.md:" $unexplained; exit 1; }

# The programs as packaged. Control flow integrity is not asked for: no program linked on
# Debian 12 can carry it (packaging/NOTES.md).
unpacked="$work/unpacked"
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$unpacked"
done
hardening-check --nocfprotection "$unpacked"/usr/bin/* || { echo "hardening-check failed"; exit 1; }
missing=$("$top/packaging/doc_links.sh" "$unpacked/usr/share/doc/$source") ||
    { echo "the packaged README: $missing"; exit 1; }
echo "the packaged README links only packaged files"

# The package tests alone: a tree of only debian/tests is one that autopkgtest runs as built,
# so it installs no build tools in the root.
mkdir "$work/package-tests"
git -C "$top" archive "${tree:-HEAD}" debian/tests | tar -x -C "$work/package-tests"
"$top/packaging/fresh_machine.sh" "$work/package-tests" "${debs[@]}"
