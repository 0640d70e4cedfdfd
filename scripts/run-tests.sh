#!/usr/bin/env bash
# Runs the CTest suites of every build and ends with one summary line
# over all of them. Exits non-zero when any test of any build failed.
set -u
jobs=${JOBS:-$(nproc)}
total_pass=0
total_fail=0
status=0
for build in "$@"; do
    dir="build/$build"
    echo "==== tests: $build"
    log=$(mktemp)
    (cd "$dir" && ctest --output-on-failure -j "$jobs") 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
        count=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
        total_pass=$((total_pass + count - failed))
        total_fail=$((total_fail + failed))
    else
        total_fail=$((total_fail + 1))
    fi
    [ "$rc" -ne 0 ] && status=1
    rm -f "$log"
done
echo
echo "total: $total_pass passed, $total_fail failed"
exit $status
