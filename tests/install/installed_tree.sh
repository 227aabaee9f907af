#!/usr/bin/env bash
# `cmake --install` of BUILD_DIR into a fresh prefix gives exactly the expected files, with no
# path back into the build, the README's links all lead to installed files, the manual pages'
# footer names the version, and the installed programs run from there: orbit-viewer-render draws
# frame 200 of the installed sample data, and the viewer without a display says so.
# Usage: installed_tree.sh BUILD_DIR PACKAGE_NAME VERSION
set -uo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$1
name=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
failed=0
pass() { echo "PASS  $1"; }
fail() { echo "FAIL  $1"; failed=1; }

if ! cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL  cmake --install"
    exit 1
fi

expected="bin/orbit-viewer
bin/orbit-viewer-render
share/doc/$name/BENCHMARKS.md
share/doc/$name/LICENSE
share/doc/$name/README.md
share/doc/$name/RELIABILITY.md
share/doc/$name/docs/render-example.png
share/doc/$name/docs/render-example.svg
share/doc/$name/docs/render-example-white.png
share/doc/$name/docs/page.png
share/doc/$name/docs/article.png
share/doc/$name/docs/screenshot.png
share/man/man1/orbit-viewer-render.1.gz
share/man/man1/orbit-viewer.1.gz
share/$name/sample/dat.dat
share/$name/sample/make_dat.py"
found=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$found" = "$(echo "$expected" | LC_ALL=C sort)" ]; then
    pass "the installed files"
else
    fail "the installed files differ: $(diff <(echo "$expected" | LC_ALL=C sort) <(echo "$found") | grep '^[<>]' | tr '\n' ' ')"
fi

for program in orbit-viewer orbit-viewer-render; do
    if readelf -d "$prefix/bin/$program" | grep -qE 'RPATH|RUNPATH'; then
        fail "$program keeps a library path: $(readelf -d "$prefix/bin/$program" | grep -E 'RPATH|RUNPATH')"
    else
        pass "$program has no library path into the build"
    fi
done

if missing=$("$top/packaging/doc_links.sh" "$prefix/share/doc/$name"); then
    pass "the installed README links only installed files"
else
    fail "the installed README: $missing"
fi

for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
    if [ $? -eq 0 ] && [ -z "$warnings" ] && gzip -t "$page"; then
        pass "$(basename "$page") renders without warnings"
    else
        fail "$(basename "$page"): $warnings"
    fi
    # The footer: the version's name, the date of its release, the page's name.
    footer=$(MANWIDTH=80 man -l "$page" 2> /dev/null | tail -n 1)
    if [[ "$footer" =~ ^"$name $version"\ +[0-9]{4}-[0-9]{2}-[0-9]{2}\ + ]]; then
        pass "$(basename "$page")'s footer: '$(echo $footer)'"
    else
        fail "$(basename "$page")'s footer names no version $version and date: '$footer'"
    fi
done

# WIDTHxHEIGHT of a PNG file, from its signature and header chunk; nothing for any other file.
pngSize() {
    local bytes
    bytes=$(od -An -tx1 -N24 "$1" | tr -d ' \n')
    [ "${bytes:0:32}" = "89504e470d0a1a0a0000000d49484452" ] || return 0
    echo "$((16#${bytes:32:8}))x$((16#${bytes:40:8}))"
}

# From a folder of its own, with the build's folders out of the way of its working directory.
mkdir "$work/out"
if (cd "$work/out" && env -u DISPLAY "$prefix/bin/orbit-viewer-render" --frame 200 --size 320x240 \
    --data "$prefix/share/$name/sample/dat.dat" frame.png) > "$work/render.log" 2>&1 &&
    [ "$(pngSize "$work/out/frame.png")" = "320x240" ]; then
    pass "the installed orbit-viewer-render draws frame 200 of the installed sample data"
else
    fail "the installed orbit-viewer-render: $(cat "$work/render.log")"
fi

said=$(cd "$prefix/share/$name/sample" && env -u DISPLAY "$prefix/bin/orbit-viewer" 2>&1)
status=$?
if [ $status -eq 1 ] && [[ "$said" == *"failed to open display"* ]]; then
    pass "the installed orbit-viewer without a display: status 1, '$said'"
else
    fail "the installed orbit-viewer without a display: status $status, '$said'"
fi
exit $failed
