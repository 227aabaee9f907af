#!/usr/bin/env bash
# The reliability checks, as the test command runs them: builds what they need and runs
#   - fuzzing: the loader's fuzz target on the regression inputs, then for FUZZ_SECONDS
#     (default 60);
#   - storage exhaustion: the viewer on storage that fails each of its eight column requests;
#   - memcheck: the viewer under memcheck on bad input files;
#   - long use: tens of thousands of keys and hundreds of resizes;
#   - odd working directories (two of them under memcheck);
#   - messages: those of all the runs above (each checks its stdout and stderr exactly).
# Prints one summary line per check and exits non-zero on any finding.
# Usage: reliability/check.sh [BUILD_ROOT (default build)]
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_common.sh"
source "$project_dir/scripts/packages.sh"
source "$project_dir/scripts/checks.sh"
root=${1:-$project_dir/build}
fuzz_seconds=${FUZZ_SECONDS:-60}

ensure_packages "${viewer_packages[@]}" googletest libgtest-dev libx11-dev xvfb xdotool evilwm \
    valgrind clang libclang-rt-14-dev || exit 1

echo "== reliability: build"
mkdir -p "$root"
build="$root/reliability"
build_reliability "$build" orbit-viewer viewer_failing_storage storage_exhaustion_test \
    memcheck_test working_directory_test long_use_test || exit 1
build_fuzzer "$root/fuzz" || exit 1
logs="$root/reliability-logs"
rm -rf "$logs"
mkdir -p "$logs"

# run_check LABEL: the tests of the check's ctest label, one after the other, into LABEL.log with
# their output, and ctest's status into LABEL.status.
run_check() {
    ctest --test-dir "$build" -L "^$1\$" --no-tests=error -V > "$logs/$1.log" 2>&1
    echo $? > "$logs/$1.status"
}
# passed LABEL, failed LABEL: how many of the check's tests passed, failed, by ctest's count.
failed() {
    local failures
    failures=$(sed -n 's/.* tests passed, \([0-9]*\) tests failed out of .*/\1/p' "$logs/$1.log")
    echo "${failures:-0}"
}
passed() {
    local total failures
    total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$logs/$1.log")
    failures=$(failed "$1")
    echo $((${total:-0} - ${failures:-0}))
}

echo "== reliability: run (logs in $logs)"
# Two lanes for two cores: the fuzzer, then long use; failing storage and the odd working
# directories, then memcheck.
(
    fuzzer="$root/fuzz/tests/reliability/loader_fuzz"
    "$fuzzer" "$reliability_dir"/regressions/* > "$logs/regressions.log" 2>&1
    echo $? > "$logs/regressions.status"
    rm -rf "$logs/fuzz"
    run_fuzzer "$fuzzer" "$fuzz_seconds" "$logs/fuzz"
    echo $? > "$logs/fuzz.status"
    run_check long-use
) &
lane=$!
run_check storage-exhaustion
run_check odd-working-directories
run_check memcheck
wait "$lane"

# verdict FAILED CHECK TEXT: the check's line; FAILED is 0 when the check passed.
verdict() { check "$1" "$2: $3"; }
# check_failed LABEL: 0 when ctest passed the check's tests and ran some.
check_failed() {
    [ "$(cat "$logs/$1.status")" = 0 ] && [ "$(passed "$1")" -gt 0 ] && echo 0 || echo 1
}
# of LABEL: "P of N" for the check's tests.
of() { echo "$(passed "$1") of $(($(passed "$1") + $(failed "$1")))"; }

regressions=$(ls "$reliability_dir/regressions" | wc -l)
fuzz_failed=$(($(cat "$logs/regressions.status") + $(cat "$logs/fuzz.status")))
verdict "$fuzz_failed" "fuzzing" "$(executions "$logs/fuzz") executions in $fuzz_seconds s \
after $regressions regression inputs; findings: $(ls "$logs/fuzz/findings" | wc -l) \
(log $logs/fuzz/fuzz.log)"

verdict "$(check_failed storage-exhaustion)" "storage exhaustion" "$(of storage-exhaustion) column \
requests failed in turn: the message once, columns released, state untouched, reference scene \
with idle frame keys"

verdict "$(check_failed memcheck)" "memcheck" "$(of memcheck) bad files under memcheck with frame \
and view keys, then Escape: exit status 0 and no error"

long_use=$(sed -n 's/^.*figure: long use: //p' "$logs/long-use.log")
verdict "$(check_failed long-use)" "long use" "${long_use:-no figures}; afterwards the marker on its \
frame after a known sequence"

verdict "$(check_failed odd-working-directories)" "odd working directories" "\
$(of odd-working-directories) (a path over 4096 bytes and a name with spaces and non-ASCII bytes \
under memcheck, a removed directory)"

# Every viewer run above compares its stdout and stderr with what its case calls for.
runs=0
failures=0
for label in storage-exhaustion memcheck long-use odd-working-directories; do
    runs=$((runs + $(passed "$label")))
    failures=$((failures + $(failed "$label")))
    [ "$(cat "$logs/$label.status")" = 0 ] || failures=$((failures + 1))
done
[ "$runs" -gt 0 ] || failures=$((failures + 1))
verdict "$failures" "messages" "$runs viewer runs printed exactly their one line (or nothing) on \
stdout and nothing on stderr; $failures failures"

[ "$checks_failed" = 0 ] || echo "reliability: FAILED; see the logs in $logs"
tally reliability
