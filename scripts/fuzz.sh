#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang and runs each for a
# short bounded time. Each target folder adds itself; none yet is a no-op.
set -euo pipefail
secs=${FUZZ_SECONDS:-30}
shopt -s nullglob
targets=(fuzz/*/CMakeLists.txt)
if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets"
    exit 0
fi
cmake -S fuzz -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j "$(nproc)"
for bin in build/fuzz/fuzz_*; do
    [ -x "$bin" ] || continue
    name=$(basename "$bin")
    corpus="build/fuzz/corpus-$name"
    mkdir -p "$corpus"
    seeds="fuzz/${name#fuzz_}/seeds"
    echo "== $name for ${secs}s"
    "$bin" -max_total_time="$secs" "$corpus" $( [ -d "$seeds" ] && echo "$seeds" )
done
