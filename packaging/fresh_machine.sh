#!/usr/bin/env bash
# Installs a Debian package on a fresh Debian 12 root, as a user would on a new machine, and runs
# what it installed there without a display: `apt-get install ./PACKAGE.deb` must bring in
# everything the programs need; then orbit-viewer-render writes a PNG of frame 200 and an MP4 of ten
# frames from the installed sample data, and the viewer says it has no display; `apt-get remove`
# then takes the package's files away.
#
# The root is made by debootstrap (minbase) once and kept as a tarball in build/fresh-machine,
# with apt's downloaded packages, so that a second run only unpacks it and fetches what changed.
# Everything runs in a mount and process namespace of its own: the mounts inside the root and
# every process started there end with it, however this script ends.
# Skipped, with the reason on one line, where it cannot run: not root, no debootstrap or unshare,
# a machine that is not Debian 12, or no answer from the package registry.
# Usage: packaging/fresh_machine.sh PACKAGE.deb
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
name=$(dpkg-deb -f "$deb" Package)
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
cp "$deb" "$root/tmp/"

cat > "$root/tmp/check.sh" << EOF
#!/bin/sh
# Run in the fresh root: the install and the installed programs, one PASS or FAIL line each.
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 PATH=/usr/sbin:/usr/bin:/sbin:/bin
unset DISPLAY
passed=0
failed=0
pass() { echo "PASS  \$1"; passed=\$((passed + 1)); }
fail() { echo "FAIL  \$1"; failed=\$((failed + 1)); }
began=\$(date +%s)
if apt-get update -qq > /tmp/update.log 2>&1 &&
    apt-get install -y -qq /tmp/$(basename "$deb") > /tmp/install.log 2>&1; then
    pass "apt-get install ./$(basename "$deb"): \$(grep -c '^Setting up' /tmp/install.log) packages set up (\$((\$(date +%s) - began)) s)"
else
    tail -n 20 /tmp/update.log /tmp/install.log
    fail "apt-get install ./$(basename "$deb")"
    echo "fresh machine: \$passed passed, \$failed failed"
    exit 1
fi
for program in orbit-viewer orbit-viewer-render; do
    [ "\$(command -v \$program)" = /usr/bin/\$program ] || fail "\$program is not /usr/bin/\$program"
done
sample=/usr/share/$name/sample/dat.dat
mkdir /tmp/out && cd /tmp/out
if orbit-viewer-render --frame 200 --data \$sample frame200.png > png.log 2>&1 &&
    [ "\$(od -An -tx1 -N24 frame200.png | tr -d ' \n')" = 89504e470d0a1a0a0000000d494844520000040000000300 ]; then
    pass "orbit-viewer-render --frame 200: a 1024x768 PNG"
else
    fail "orbit-viewer-render --frame 200: \$(cat png.log)"
fi
if orbit-viewer-render --first 200 --last 209 --data \$sample ten.mp4 > mp4.log 2>&1 &&
    [ "\$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
        stream=codec_name,width,height,nb_read_frames -of csv=p=0 ten.mp4)" = "h264,1024,768,10" ]; then
    pass "orbit-viewer-render --first 200 --last 209: an H.264 MP4 of 10 frames, 1024x768"
else
    fail "orbit-viewer-render ten.mp4: \$(cat mp4.log)"
fi
cd /usr/share/$name/sample
said=\$(orbit-viewer 2>&1)
status=\$?
case "\$said" in
*"failed to open display"*)
    [ \$status -eq 1 ] && pass "orbit-viewer without a display: status 1, '\$said'" ||
        fail "orbit-viewer without a display: status \$status, '\$said'" ;;
*) fail "orbit-viewer without a display: status \$status, '\$said'" ;;
esac
cd /
if apt-get remove -y -qq $name > /tmp/remove.log 2>&1 && [ ! -e /usr/bin/orbit-viewer ] &&
    [ ! -e /usr/bin/orbit-viewer-render ] && [ ! -e /usr/share/$name ] &&
    [ ! -e /usr/share/doc/$name ]; then
    pass "apt-get remove $name takes its files away"
else
    fail "apt-get remove $name: \$(tail -n 5 /tmp/remove.log; ls -d /usr/bin/orbit-viewer* 2>&1)"
fi
echo "fresh machine: \$passed passed, \$failed failed"
[ \$failed -eq 0 ]
EOF
chmod +x "$root/tmp/check.sh"

# A new mount namespace (private, so nothing reaches the machine's mounts) and a process
# namespace whose processes all end when its first one does.
phase=$SECONDS
status=0
timeout -s KILL $limit unshare --mount --pid --fork --kill-child sh -c '
    set -e
    root=$1
    mount -t proc proc "$root/proc"
    mount --bind "$2" "$root/var/cache/apt/archives"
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
    exec chroot "$root" /tmp/check.sh' sh "$root" "$cache/archives" &
inside=$!
wait $inside || status=$?
inside=""
[ $status -eq 137 ] && echo "fresh machine: stopped after $limit s"
echo "fresh machine: install and runs $((SECONDS - phase)) s, $((SECONDS - began)) s in all"
exit $status
