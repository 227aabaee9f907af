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
root=${1:-$project_dir/build}
fuzz_seconds=${FUZZ_SECONDS:-60}

ensure_packages "${viewer_packages[@]}" googletest libgtest-dev libx11-dev xvfb xdotool evilwm \
    valgrind clang libclang-rt-14-dev || exit 1

echo "== reliability: build"
mkdir -p "$root"
build="$root/reliability"
build_reliability "$build" orbit-viewer viewer_failing_storage reliability_window_tests long_use_test ||
    exit 1
build_fuzzer "$root/fuzz" || exit 1
tests="$build/tests/reliability"
logs="$root/reliability-logs"
rm -rf "$logs"
mkdir -p "$logs"

# passed LOG PREFIX: how many tests whose names start with PREFIX passed in LOG.
passed() { grep -c "^\[       OK \] $2" "$1"; }
failed() { grep -c "^\[  FAILED  \] $2.* ms)$" "$1"; }

echo "== reliability: run (logs in $logs)"
# Two lanes for two cores: the fuzzer, then long use; the window tests, then memcheck.
(
    fuzzer="$root/fuzz/tests/reliability/loader_fuzz"
    "$fuzzer" "$reliability_dir"/regressions/* > "$logs/regressions.log" 2>&1
    echo $? > "$logs/regressions.status"
    rm -rf "$logs/fuzz"
    run_fuzzer "$fuzzer" "$fuzz_seconds" "$logs/fuzz"
    echo $? > "$logs/fuzz.status"
    "$tests/long_use_test" > "$logs/long_use.log" 2>&1
    echo $? > "$logs/long_use.status"
) &
lane=$!
"$tests/reliability_window_tests" --gtest_filter='EachColumnRequest/*:WorkingDirectoryTest.Removed*' \
    > "$logs/window.log" 2>&1
echo $? > "$logs/window.status"
"$tests/reliability_window_tests" --gtest_filter='BadFiles/*:WorkingDirectoryTest.*-*.Removed*' \
    > "$logs/memcheck.log" 2>&1
echo $? > "$logs/memcheck.status"
wait "$lane"

status=0
checks_passed=0
checks_failed=0
# verdict FAILED CHECK TEXT: prints the check's line; FAILED is 0 when the check passed.
verdict() {
    if [ "$1" = 0 ]; then
        echo "PASS  $2: $3"
        checks_passed=$((checks_passed + 1))
    else
        echo "FAIL  $2: $3"
        checks_failed=$((checks_failed + 1))
        status=1
    fi
}
# check_failed LOG PREFIX: 0 when the run of LOG succeeded and ran tests named PREFIX.
check_failed() {
    [ "$(cat "${1%.log}.status")" = 0 ] && [ "$(passed "$1" "$2")" -gt 0 ] && echo 0 || echo 1
}
# of LOG PREFIX: "P of N" for the tests named PREFIX in LOG.
of() { echo "$(passed "$1" "$2") of $(($(passed "$1" "$2") + $(failed "$1" "$2")))"; }

regressions=$(ls "$reliability_dir/regressions" | wc -l)
fuzz_failed=$(($(cat "$logs/regressions.status") + $(cat "$logs/fuzz.status")))
verdict "$fuzz_failed" "fuzzing" "$(executions "$logs/fuzz") executions in $fuzz_seconds s \
after $regressions regression inputs; findings: $(ls "$logs/fuzz/findings" | wc -l) \
(log $logs/fuzz/fuzz.log)"

verdict "$(check_failed "$logs/window.log" EachColumnRequest/)" "storage exhaustion" \
    "$(of "$logs/window.log" EachColumnRequest/) column requests failed in turn: the message \
once, columns released, state untouched, reference scene with idle frame keys"

verdict "$(check_failed "$logs/memcheck.log" BadFiles/)" "memcheck" \
    "$(of "$logs/memcheck.log" BadFiles/) bad files under memcheck with frame and view keys, \
then Escape: exit status 0 and no error"

long_use=$(sed -n 's/^figure: long use: //p' "$logs/long_use.log")
verdict "$(check_failed "$logs/long_use.log" LongUseTest.)" "long use" "${long_use:-no figures}; \
afterwards the marker on its frame after a known sequence"

odd_failed=$(($(check_failed "$logs/memcheck.log" WorkingDirectoryTest.) + \
    $(check_failed "$logs/window.log" WorkingDirectoryTest.)))
odd=$(($(passed "$logs/memcheck.log" WorkingDirectoryTest.) + \
    $(passed "$logs/window.log" WorkingDirectoryTest.)))
verdict "$odd_failed" "odd working directories" "$odd passed (a path over 4096 bytes and a \
name with spaces and non-ASCII bytes under memcheck, a removed directory)"

# Every viewer run above compares its stdout and stderr with what its case calls for.
runs=0
failures=0
for log in window memcheck long_use; do
    runs=$((runs + $(passed "$logs/$log.log" "")))
    failures=$((failures + $(failed "$logs/$log.log" "")))
    [ "$(cat "$logs/$log.status")" = 0 ] || failures=$((failures + 1))
done
verdict "$failures" "messages" "$runs viewer runs printed exactly their one line (or nothing) \
on stdout and nothing on stderr; $failures failures"

[ "$status" = 0 ] || echo "reliability: FAILED; see the logs in $logs"
echo "reliability: $checks_passed checks passed, $checks_failed failed"
exit "$status"
