#!/usr/bin/env bash
# A long fuzzing campaign of the loader on several cores: FAST workers of loader_fuzz_fast (the
# loader with coverage alone) and SANITIZED workers of loader_fuzz (the loader under ASan and
# UBSan) grow working corpora of their own from the seeds, the regression inputs and the kept
# campaign corpus (one shared corpus would have each worker run every input the others shrink).
# After SECONDS (default 1800) loader_fuzz merges and minimises all of them into
# BUILD_ROOT/fuzz-campaign/merged/, so every input kept has run under the sanitizers too. An input that finds something is kept
# in BUILD_ROOT/fuzz-campaign/findings/; copy it into reliability/regressions/ once it is fixed.
# Prints the executions, the coverage each build reached and the verdict.
# Usage: reliability/fuzz_campaign.sh [SECONDS] [FAST (default 6)] [SANITIZED (default 2)] [BUILD_ROOT]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_common.sh"
seconds=${1:-1800}
fast=${2:-6}
sanitized=${3:-2}
root=${4:-$project_dir/build}
mkdir -p "$root"
build_fuzzer "$root/fuzz"
binaries="$root/fuzz/tests/reliability"
work="$root/fuzz-campaign"
rm -rf "$work"
mkdir -p "$work/findings" "$work/merged"

echo "fuzz campaign: $fast fast and $sanitized sanitized workers for $seconds s, from $(date -u)"
workers=()
for ((k = 0; k < fast + sanitized; k++)); do
    binary="$binaries/loader_fuzz_fast"
    [ "$k" -lt "$fast" ] || binary="$binaries/loader_fuzz"
    mkdir -p "$work/corpus-$k"
    "$binary" -max_total_time="$seconds" -seed=$((1000 + k)) "${fuzzer_options[@]}" \
        -artifact_prefix="$work/findings/worker-$k-" "$work/corpus-$k" "${fuzzer_corpora[@]}" \
        > "$work/worker-$k.log" 2>&1 &
    workers+=($!)
done
status=0
for pid in "${workers[@]}"; do wait "$pid" || status=1; done
echo "fuzz campaign: workers done at $(date -u)"

total=0
for log in "$work"/worker-*.log; do
    total=$((total + $(sed -n 's/^stat::number_of_executed_units: *//p' "$log")))
done
# coverage LOGS...: the highest "cov: N ft: M" of the workers' last status lines.
coverage() {
    for log in "$@"; do grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1; done |
        sort -t' ' -k2,2n -k4,4n | tail -1
}
fast_logs=() sanitized_logs=()
for ((k = 0; k < fast + sanitized; k++)); do
    if [ "$k" -lt "$fast" ]; then fast_logs+=("$work/worker-$k.log"); else
        sanitized_logs+=("$work/worker-$k.log"); fi
done
[ "$fast" -eq 0 ] || echo "fuzz campaign: loader_fuzz_fast reached $(coverage "${fast_logs[@]}")"
[ "$sanitized" -eq 0 ] ||
    echo "fuzz campaign: loader_fuzz reached $(coverage "${sanitized_logs[@]}")"

"$binaries/loader_fuzz" -merge=1 "${fuzzer_options[@]}" -artifact_prefix="$work/findings/merge-" \
    "$work/merged" "$work"/corpus-* "${fuzzer_corpora[@]}" > "$work/merge.log" 2>&1 || status=1
echo "fuzz campaign: merged into $(ls "$work/merged" | wc -l) inputs, \
$(du -sk "$work/merged" | cut -f1) KB ($(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/merge.log" | tail -1))"

findings=$(ls "$work/findings" | wc -l)
if [ "$status" -eq 0 ] && [ "$findings" -eq 0 ]; then
    echo "fuzz campaign: $total executions in $seconds s on $((fast + sanitized)) cores, no finding"
else
    echo "fuzz campaign: FINDING after $total executions; see $work/worker-*.log"
    ls "$work/findings"
    status=1
fi
exit "$status"
