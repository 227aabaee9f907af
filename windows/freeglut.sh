#!/usr/bin/env bash
# Builds freeglut for 64-bit Windows as a static library (demos off) from the source of Debian's
# own freeglut package, and keeps the result in a cache folder between runs.
# Usage: windows/freeglut.sh CACHE_DIR   (prints the install prefix, CACHE_DIR/freeglut)
#
# Debian packages no MinGW build of freeglut, and this machine's package sources may list no
# source entries. The source therefore comes through apt with a private configuration: the
# machine's own sources, read where apt reads them, rewritten as source entries, with lists and
# caches of its own. The system's apt configuration and state are only read, never written.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
toolchain="$top/cmake/mingw-w64-x86_64.cmake"

cache=$(mkdir -p "$1" && cd "$1" && pwd)
prefix="$cache/freeglut"
# As a replacement for GLUT: GL/glut.h is installed and the library is libglut.a, so the
# viewer's find_package(GLUT) finds both in the prefix.
options=(-DCMAKE_BUILD_TYPE=Release -DFREEGLUT_BUILD_SHARED_LIBS=OFF
    -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_GLES=OFF
    -DFREEGLUT_REPLACE_GLUT=ON)
# A build is reused only when made with this toolchain file and these options.
key="$(sha256sum < "$toolchain" | cut -d' ' -f1) ${options[*]}"

exec 9> "$cache/freeglut.lock"
flock 9
if [ -f "$prefix/build-key" ] && [ "$(cat "$prefix/build-key")" = "$key" ] &&
    [ -f "$prefix/lib/libglut.a" ]; then
    echo "$prefix"
    exit 0
fi

work="$cache/freeglut-work"
rm -rf "$work" "$prefix"
mkdir -p "$work/etc" "$work/lists/partial" "$work/cache" "$work/source"

# ---- Private apt configuration: the machine's sources as source entries ----------------------
eval "$(apt-config shell sourceList Dir::Etc::sourcelist/f sourceParts Dir::Etc::sourceparts/d)"
for list in "$sourceList" "$sourceParts"*.list; do
    [ -f "$list" ] || continue
    sed -nE 's/^[[:space:]]*deb(-src)?([[:space:]])/deb-src\2/p' "$list"
done | sort -u > "$work/etc/sources.list"
for sources in "$sourceParts"*.sources; do
    [ -f "$sources" ] || continue
    sed -E 's/^[Tt]ypes:.*$/Types: deb-src/' "$sources" > "$work/etc/$(basename "$sources")"
done

apt=(apt-get -q -o "Dir::Etc::SourceList=$work/etc/sources.list"
    -o "Dir::Etc::SourceParts=$work/etc" -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache")
# Root downloads as root: the sandbox user cannot write into this private folder.
[ "$(id -u)" -eq 0 ] && apt+=(-o APT::Sandbox::User=root)

echo "freeglut: fetching the source of Debian's freeglut package" >&2
"${apt[@]}" update > "$work/apt-update.log" 2>&1 ||
    { cat "$work/apt-update.log" >&2; exit 1; }
(cd "$work/source" && "${apt[@]}" source --download-only freeglut > ../apt-source.log 2>&1) ||
    { cat "$work/apt-source.log" >&2; exit 1; }
dsc=$(ls "$work/source"/freeglut_*.dsc)
(cd "$work/source" && dpkg-source -x "$dsc" freeglut > ../dpkg-source.log 2>&1) ||
    { cat "$work/dpkg-source.log" >&2; exit 1; }

# ---- Build ------------------------------------------------------------------------------------
echo "freeglut: building $(basename "$dsc" .dsc) for Windows" >&2
cmake -S "$work/source/freeglut" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${options[@]}" > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" > "$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; exit 1; }
basename "$dsc" .dsc > "$prefix/source-package"
echo "$key" > "$prefix/build-key"
rm -rf "$work"
echo "$prefix"
