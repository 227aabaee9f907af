#!/usr/bin/env bash
# Installs Debian packages on a fresh Debian 12 root, as a user would on a new machine, and runs
# the package tests of SOURCE_DIR (a tree with debian/tests) there: `apt-get install
# ./PACKAGE.deb...` must bring in everything the programs need, autopkgtest runs the tests with
# the root as its testbed, and `apt-get purge` with `autoremove` must leave the root with the
# packages it had and none of the packages' files (packaging/in_fresh_root.sh, in the root).
#
# The root is made by debootstrap (minbase) once and kept as a tarball in build/fresh-machine,
# with apt's downloaded packages, so that a second run only unpacks it and fetches what changed.
# Everything runs in a mount and process namespace of its own: the mounts inside the root and
# every process started there end with it, however this script ends.
# Skipped, with the reason on one line, where it cannot run: not root, no debootstrap or unshare,
# no autopkgtest, a machine that is not Debian 12, or no answer from the package registry.
# Usage: packaging/fresh_machine.sh SOURCE_DIR PACKAGE.deb...
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source=$(cd "$1" && pwd)
shift
debs=("$@")
cache="$top/build/fresh-machine"
suite=bookworm
limit=900  # seconds for the whole run, cold; a warm one takes a fraction

skip() {
    echo "fresh machine: skipped: $1"
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap and chroot)"
. /etc/os-release
[ "${VERSION_CODENAME:-}" = "$suite" ] ||
    skip "the package was built on ${PRETTY_NAME:-an unknown system}, not Debian 12 ($suite)"
command -v debootstrap > /dev/null || skip "debootstrap is not installed"
command -v unshare > /dev/null || skip "unshare (util-linux) is not installed"
command -v autopkgtest > /dev/null || skip "autopkgtest is not installed"

# The machine's own Debian mirrors for the suite, its updates and its security updates.
mirrors=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' \
    'Component: main' | sort -u | grep -E " $suite(-updates|-security)?\$" || true)
mirror=$(echo "$mirrors" | awk -v s=$suite '$2 == s { print $1; exit }')
[ -n "$mirror" ] || skip "no Debian $suite mirror in this machine's apt sources"
# The registry answers when its release file can be fetched, within a few seconds.
host=$(echo "$mirror" | sed -E 's|^[a-z]+://([^/:]+).*|\1|')
path=$(echo "$mirror" | sed -E 's|^[a-z]+://[^/]+||')
answer=$(timeout 15 bash -c "exec 3<>/dev/tcp/$host/80 &&
    printf 'HEAD ${path%/}/dists/$suite/InRelease HTTP/1.1\r\nHost: $host\r\nConnection: close\r\n\r\n' >&3 &&
    head -n1 <&3" 2> /dev/null || true)
[[ "$answer" == *" 200"* ]] || skip "the package registry ($host) does not answer"

began=$SECONDS
mkdir -p "$cache/archives/partial"
tarball="$cache/$suite-minbase.tar"
root=$(mktemp -d "$cache/root.XXXXXX")
inside=""
cleanup() {
    # timeout hands the signal to unshare, whose end kills every process of the namespace.
    [ -n "$inside" ] && kill -TERM "$inside" 2> /dev/null || true
    wait 2> /dev/null || true
    # The mounts were made in the namespace that ended above; none is left to remove, which
    # is checked before anything below the root is deleted.
    if grep -qF " $root/" /proc/self/mountinfo; then
        echo "fresh machine: mounts left below $root, not removed"
    else
        rm -rf "$root"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

phase=$SECONDS
if [ -f "$tarball" ]; then
    tar -xf "$tarball" -C "$root" --numeric-owner
    echo "fresh machine: root unpacked from $(basename "$tarball") ($((SECONDS - phase)) s)"
else
    if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" > "$cache/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/debootstrap.log"
        echo "fresh machine: 0 passed, 1 failed (debootstrap of $suite failed)"
        exit 1
    fi
    rm -f "$root"/var/cache/apt/archives/*.deb
    tar -cf "$tarball.part" -C "$root" --numeric-owner . && mv "$tarball.part" "$tarball"
    echo "fresh machine: root made by debootstrap --variant=minbase $suite ($((SECONDS - phase)) s)"
fi

# The machine's sources, its name server, and dpkg without fsync: the root is thrown away.
: > "$root/etc/apt/sources.list"
echo "$mirrors" | while read -r uri release; do
    echo "deb $uri $release main"
done > "$root/etc/apt/sources.list.d/machine.list"
if apt-config dump | grep -qF 'Acquire::Check-Valid-Until "false";'; then
    echo 'Acquire::Check-Valid-Until "false";' > "$root/etc/apt/apt.conf.d/50machine"
fi
echo force-unsafe-io > "$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
mkdir "$root/tmp/packages"
cp "${debs[@]}" "$root/tmp/packages/"

cp "$top/packaging/in_fresh_root.sh" "$root/tmp/check.sh"

# A new mount namespace (private, so nothing reaches the machine's mounts) and a process
# namespace whose processes all end when its first one does.
phase=$SECONDS
status=0
timeout -s KILL $limit unshare --mount --pid --fork --kill-child sh -c '
    set -e
    root=$1
    archives=$2
    source=$3
    log=$4
    mount -t proc proc "$root/proc"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    # A /dev of its own, so that the devices of the machine are out of reach of the packages.
    mount -t tmpfs -o mode=755,size=64k dev "$root/dev"
    for node in "null c 1 3" "zero c 1 5" "full c 1 7" "random c 1 8" "urandom c 1 9" \
        "tty c 5 0"; do
        set -- $node
        mknod -m 666 "$root/dev/$1" $2 $3 $4
    done
    ln -s /proc/self/fd "$root/dev/fd"
    ln -s /proc/self/fd/0 "$root/dev/stdin"
    ln -s /proc/self/fd/1 "$root/dev/stdout"
    ln -s /proc/self/fd/2 "$root/dev/stderr"
    chroot "$root" /tmp/check.sh install || exec chroot "$root" /tmp/check.sh summary
    # The package tests by autopkgtest itself, the root its testbed (chroot virtualisation):
    # it installs their Depends, runs each with its own AUTOPKGTEST_TMP, and fails one that
    # writes to stderr or needs a restriction the testbed lacks.
    status=0
    autopkgtest --no-built-binaries "$source" -- chroot "$root" > "$log" 2>&1 || status=$?
    sed -n "/: \[-*\$/,/-\]\$/{/^autopkgtest \[/d; s/^/    /; p}" "$log"
    tests=$(sed -n "/@@@@ summary/,\${/@@@@/d; p}" "$log" | tr -s " " | paste -sd ";" -)
    if [ $status -eq 0 ]; then
        echo "PASS  autopkgtest: $tests" | tee -a "$root/tmp/results"
    else
        tail -n 20 "$log"
        echo "FAIL  autopkgtest (status $status): $tests" | tee -a "$root/tmp/results"
    fi
    chroot "$root" /tmp/check.sh purge || true
    exec chroot "$root" /tmp/check.sh summary' sh "$root" "$cache/archives" "$source" \
        "$cache/autopkgtest.log" &
inside=$!
wait $inside || status=$?
inside=""
[ $status -eq 137 ] && echo "fresh machine: stopped after $limit s"
echo "fresh machine: install and runs $((SECONDS - phase)) s, $((SECONDS - began)) s in all"
exit $status
