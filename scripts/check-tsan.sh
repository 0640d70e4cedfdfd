#!/usr/bin/env bash
# Runs the concurrency tests of the ThreadSanitizer tree (build/tsan). Any
# report fails the test that produced it (exit code 66).
set -euo pipefail
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
run=()
# ThreadSanitizer of this toolchain cannot map its shadow memory with the
# kernel's largest address-space randomisation; run without it then.
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 28)" -gt 28 ] && command -v setarch >/dev/null; then
    run=(setarch "$(uname -m)" -R)
fi
cd build/tsan
"${run[@]}" ctest --output-on-failure -L concurrency -j "${JOBS:-4}"
