#!/bin/sh
# zqtool kernel: the hand-over through both tables, digests against sha256sum.
set -u
tool=$1
fail() { echo "FAIL: $*"; exit 1; }
out=$("$tool" kernel --data "kernel hand-over") || fail "zqtool kernel exited $?: $out"
want=$(printf '%s' "kernel hand-over" | sha256sum | cut -d' ' -f1)
[ "$(printf '%s\n' "$out" | grep -c "SHA-256: $want")" = 2 ] || fail "digest through both tables: $out"
printf '%s\n' "$out" | grep -q "digest size query: 0xC0000023, 212 bytes" || fail "status table size query: $out"
printf '%s\n' "$out" | grep -q "digest size query: 0x80000044, 212 bytes" || fail "result table size query: $out"
printf '%s\n' "$out" | grep -q "unload allowed now: no" || fail "open device must block unload: $out"
printf '%s\n' "$out" | grep -q "0 wrong tag, 0 double release, 0 leaked" || fail "pool faults: $out"
out=$("$tool" kernel --service zqkrnl_2) || fail "service zqkrnl_2: $out"
printf '%s\n' "$out" | grep -q 'device: \\Device\\zqkrnl_2 ' || fail "device name of zqkrnl_2: $out"
"$tool" kernel --service zqkrn >/dev/null 2>&1 && fail "service zqkrn must fail"
"$tool" kernel --bogus >/dev/null 2>&1
[ $? = 2 ] || fail "unknown option must exit 2"
echo "zqtool kernel: 1 passed, 0 failed"
