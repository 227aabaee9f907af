#!/usr/bin/env bash
# A long soak of the real viewer under Xvfb: the long-use test (random keys from the whole key
# table and others, held keys, resizes down to one pixel; then the marker read back from the
# screen on the frame the counted presses give) at PRESSES keys sent (default 55000) and at
# least RESIZES window sizes delivered (default 1000), within SECONDS (default 1800). Prints
# the test's figures and its verdict; the log is BUILD_ROOT/soak.log.
# Usage: reliability/soak.sh [PRESSES] [RESIZES] [SECONDS] [BUILD_ROOT (default build)]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_common.sh"
source "$project_dir/scripts/packages.sh"
presses=${1:-55000}
resizes=${2:-1000}
seconds=${3:-1800}
root=${4:-$project_dir/build}
ensure_packages "${viewer_packages[@]}" googletest libgtest-dev libx11-dev xvfb xdotool || exit 1
mkdir -p "$root"
build_reliability "$root/reliability" orbit-viewer long_use_test || exit 1
echo "soak: $presses keys, $resizes resizes at least, within $seconds s, from $(date -u)"
start=$(date +%s)
LONG_USE_PRESSES=$presses LONG_USE_RESIZES=$resizes LONG_USE_SECONDS=$seconds \
    "$root/reliability/tests/reliability/long_use_test" > "$root/soak.log" 2>&1
status=$?
echo "soak: $(sed -n 's/^figure: long use: //p' "$root/soak.log")"
if [ "$status" = 0 ]; then
    echo "soak: passed in $(($(date +%s) - start)) s: the viewer kept running, and the marker stood on its frame"
else
    echo "soak: FAILED; see $root/soak.log"
fi
exit "$status"
