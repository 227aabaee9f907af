#!/usr/bin/env bash
# A long fuzzing campaign of the loader: builds the fuzz target with clang and runs it for
# SECONDS (default 1800), starting from the seed corpus and the regression inputs. An input that
# finds something is kept in BUILD_ROOT/fuzz-campaign/findings/; copy it into
# reliability/regressions/ once it is fixed. Prints the executions run and the verdict.
# Usage: reliability/fuzz_campaign.sh [SECONDS] [BUILD_ROOT (default build)]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/fuzz_common.sh"
seconds=${1:-1800}
root=${2:-$project_dir/build}
mkdir -p "$root"
build_fuzzer "$root/fuzz"
work="$root/fuzz-campaign"
rm -rf "$work"
status=0
run_fuzzer "$root/fuzz/tests/reliability/loader_fuzz" "$seconds" "$work" || status=$?
if [ "$status" -eq 0 ]; then
    echo "fuzz campaign: $(executions "$work") executions in $seconds s, no finding"
else
    echo "fuzz campaign: FINDING after $(executions "$work") executions; see $work/fuzz.log"
    ls "$work/findings"
fi
exit "$status"
