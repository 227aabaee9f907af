#!/usr/bin/env bash
# Packs a Windows build into its zip with CPack (the rules are in packaging/) and prints the
# zip's path; an old zip of the same build is replaced.
# Usage: windows/zip.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
rm -f "$build"/*-windows-x64.zip
(cd "$build" && cpack -G ZIP > cpack.log) || { cat "$build/cpack.log" >&2; exit 1; }
zip=$(ls "$build"/*-windows-x64.zip)
echo "Built $zip"
