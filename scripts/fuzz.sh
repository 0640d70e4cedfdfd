#!/usr/bin/env bash
# `make fuzz`: builds the libFuzzer targets under fuzz/ with clang (build/fuzz)
# and runs each for FUZZ_SECONDS (default 120), one after the other, through
# scripts/fuzz-run.sh. `make test` runs the same targets for a few seconds
# each as CTest entries of the fuzz tree.
set -euo pipefail
secs=${FUZZ_SECONDS:-120}
cmake -S fuzz -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j "${JOBS:-$(nproc)}"
status=0
for bin in build/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    bash scripts/fuzz-run.sh "$bin" "$secs" || status=1
done
exit $status
