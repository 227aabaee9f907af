#!/usr/bin/env bash
# Line and branch coverage of the reader and the frame table (gcovr) reached by fuzz corpora
# alone, replayed through the fuzz target's checks, beside the coverage the unit tests reach. Both are measured on a gcc
# build with --coverage, each from zeroed counters.
# Usage: reliability/fuzz_coverage.sh [CORPUS... (default: the seeds, the regression inputs and
#        the kept campaign corpus)]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_common.sh"
source "$project_dir/scripts/packages.sh"
ensure_packages "${viewer_packages[@]}" googletest libgtest-dev libx11-dev gcovr
corpora=("$@")
[ ${#corpora[@]} -gt 0 ] || corpora=("${fuzzer_corpora[@]}")
build="$project_dir/build/coverage"
cmake -S "$project_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=--coverage \
    -DVIEWER_RELIABILITY_TESTS=ON > "$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --target data_tests loader_fuzz_replay > "$build.build.log" 2>&1 ||
    { cat "$build.build.log"; exit 1; }

# The files the fuzz target runs: the reader and the frame table.
fuzzed='data/(sample_file|frame_table)\.cpp'

# measure WHAT OBJECTS COMMAND...: runs COMMAND on zeroed counters and prints the coverage of
# the fuzzed files compiled under OBJECTS (each build has its own counters), lines and then
# branches, each file and all together.
measure() {
    local what=$1 objects=$2
    shift 2
    find "$build" -name '*.gcda' -delete
    "$@" > "$build/$what.log" 2>&1 || { echo "$what failed; see $build/$what.log"; exit 1; }
    echo "== $what: $(grep -E '^\[  PASSED  \]|^replayed' "$build/$what.log" | tail -1)"
    local report=(gcovr --root "$project_dir" --object-directory "$build" --filter "$fuzzed"
        "$objects")
    "${report[@]}" --txt - 2> "$build/gcovr.log" | grep -E '^(data/|TOTAL)' | sed 's/^/lines     /'
    "${report[@]}" --branches --txt - 2> "$build/gcovr.log" | grep -E '^(data/|TOTAL)' |
        sed 's/^/branches  /'
}
measure "unit tests" "$build/data/CMakeFiles/viewer_data.dir" "$build/tests/data/data_tests"
measure "fuzz corpus" "$build/tests/reliability/CMakeFiles/replayed_loader.dir" \
    "$build/tests/reliability/loader_fuzz_replay" "${corpora[@]}"
