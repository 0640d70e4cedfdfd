#!/usr/bin/env bash
# Runs one libFuzzer binary for a bounded time: fuzz-run.sh BINARY SECONDS.
# New inputs go to a corpus under the build tree (ZQ_FUZZ_CORPUS overrides
# the folder); the seeds are read from the target's folder under fuzz/ and
# from every build tree's folder under build/fuzz-seeds/, written there by
# the fuzz_seeds tests of the x86-64 and i386 suites. Seed folders are only
# read, never written. Exits non-zero on any finding.
set -euo pipefail
bin=$1
secs=$2
root=$(cd "$(dirname "$0")/.." && pwd)
name=$(basename "$bin")
target=${name#fuzz_}
corpus="${ZQ_FUZZ_CORPUS:-$root/build/fuzz/corpus}/$target"
mkdir -p "$corpus"
dirs=("$corpus")
[ -d "$root/fuzz/$target/seeds" ] && dirs+=("$root/fuzz/$target/seeds")
shopt -s nullglob
for d in "$root"/build/fuzz-seeds/*/"$target"; do dirs+=("$d"); done
echo "== $name for ${secs}s from ${#dirs[@]} folders: ${dirs[*]}"
# Findings (crash, leak, timeout) are written beside the corpus, not into the tree.
artifacts="$(dirname "$corpus")/artifacts-$target/"
mkdir -p "$artifacts"
status=0
"$bin" -max_total_time="$secs" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "${dirs[@]}" >"$artifacts/last-run.log" 2>&1 || status=$?
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::number_of_executed_units|==[0-9]+==|SUMMARY|INFO: seed corpus)|(ERROR|WARNING|Assertion|deadly|crash|leak|timeout)' \
    "$artifacts/last-run.log" || true
[ "$status" -ne 0 ] && echo "== $name: finding or failure (exit $status), log $artifacts/last-run.log"
exit "$status"
