#!/usr/bin/env bash
# Cross-builds the viewer for 64-bit Windows into BUILD_DIR: BUILD_DIR/app/orbit-viewer.exe, a
# console program linked statically against freeglut. With --tests, also the unit tests
# (GoogleTest built from Debian's sources), registered with CTest to run under Wine.
# Usage: windows/build.sh BUILD_DIR [--tests]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$top/scripts/packages.sh"
source "$top/windows/packages.sh"

build=$1
tests=OFF
[ "${2:-}" = "--tests" ] && tests=ON
packages=("${windows_build_packages[@]}")
[ $tests = ON ] && packages+=("${windows_unit_packages[@]}")
ensure_packages "${packages[@]}"

freeglut=$("$top/windows/freeglut.sh" "$top/build/windows-cache")

# find_package(GLUT) finds GL/glut.h and libglut.a in the freeglut prefix. Wherever GL's and
# GLUT's headers are included, their functions are declared as plain functions, not DLL imports:
# FREEGLUT_STATIC for the static freeglut, _GDI32_ for GL (wingdi.h's WINGDIAPI), so that the
# tests' recording stand-in can supply them while the viewer gets them from freeglut and the
# opengl32 import library. freeglut's exit hack, which hands a DLL the program's exit function,
# has no use in a static link and would clash with the stand-in's glutInit. Static freeglut's
# system libraries go after it on the link line, where the standard libraries go.
flags="-DFREEGLUT_STATIC -DGLUT_DISABLE_ATEXIT_HACK -D_GDI32_"
settings=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake"
    -DCMAKE_FIND_ROOT_PATH="$freeglut"
    "-DCMAKE_CXX_FLAGS=$flags"
    "-DCMAKE_CXX_STANDARD_LIBRARIES=-lopengl32 -lwinmm -lgdi32 -luser32 -lkernel32 -ladvapi32"
    "-DVIEWER_BUILD_TESTS=$tests")
if [ $tests = ON ]; then
    settings+=(-DVIEWER_WARNINGS_AS_ERRORS=ON -DCMAKE_CROSSCOMPILING_EMULATOR=wine)
fi
cmake -S "$top" -B "$build" -G Ninja "${settings[@]}" > /dev/null
cmake --build "$build" -j "$(nproc)"
