# Building the reliability checks and running the loader's fuzz targets; sourced by check.sh,
# fuzz_campaign.sh and soak.sh. The fuzz targets need clang with libFuzzer and the sanitizers
# (Debian: clang, libclang-rt-14-dev).

reliability_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
project_dir=$(cd "$reliability_dir/.." && pwd)

# The options of every run, and the corpora it starts from: the seeds, the regression inputs and
# the corpus a campaign left (merged and minimised), when there is one. Inputs may be two read
# buffers long, so that lines cross the end of the first.
fuzzer_options=(-timeout=10 -rss_limit_mb=2048 -max_len=139264 -dict="$reliability_dir/fuzz.dict"
    -print_final_stats=1)
fuzzer_corpora=("$reliability_dir/corpus" "$reliability_dir/regressions")
[ -d "$reliability_dir/campaign-corpus" ] && fuzzer_corpora+=("$reliability_dir/campaign-corpus")

# build_reliability BUILD_DIR TARGET...: configures BUILD_DIR with the reliability tests and
# builds the targets in it.
build_reliability() {
    local build=$1
    shift
    cmake -S "$project_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVIEWER_WARNINGS_AS_ERRORS=ON -DVIEWER_RELIABILITY_TESTS=ON > "$build.configure.log" 2>&1 ||
        { cat "$build.configure.log"; return 1; }
    cmake --build "$build" --target "$@" > "$build.build.log" 2>&1 ||
        { cat "$build.build.log"; return 1; }
}

# build_fuzzer BUILD_DIR: configures BUILD_DIR with clang and builds loader_fuzz and
# loader_fuzz_fast in it.
build_fuzzer() {
    local build=$1
    CC=clang CXX=clang++ cmake -S "$project_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVIEWER_WARNINGS_AS_ERRORS=ON -DVIEWER_RELIABILITY_TESTS=ON > "$build.configure.log" 2>&1 ||
        { cat "$build.configure.log"; return 1; }
    cmake --build "$build" --target loader_fuzz loader_fuzz_fast > "$build.build.log" 2>&1 ||
        { cat "$build.build.log"; return 1; }
}

# run_fuzzer BINARY SECONDS WORK_DIR: fuzzes for SECONDS on a working corpus in WORK_DIR, grown
# from the corpora above; a finding is written to WORK_DIR/findings/. The log
# is WORK_DIR/fuzz.log. Returns libFuzzer's status: 0 when nothing was found.
run_fuzzer() {
    local binary=$1 seconds=$2 work=$3
    mkdir -p "$work/corpus" "$work/findings"
    "$binary" -max_total_time="$seconds" "${fuzzer_options[@]}" \
        -artifact_prefix="$work/findings/" "$work/corpus" "${fuzzer_corpora[@]}" \
        > "$work/fuzz.log" 2>&1
}

# executions WORK_DIR: the number of inputs the last run executed.
executions() {
    sed -n 's/^stat::number_of_executed_units: *//p' "$1/fuzz.log"
}
