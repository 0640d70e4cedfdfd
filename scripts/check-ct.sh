#!/usr/bin/env bash
# Constant-time evidence: the harness of tests/ct under Valgrind's memcheck
# with secrets marked undefined. Fails on any use of an undefined value (a
# branch or a memory index that depends on a secret) that tests/ct/ct.supp
# does not name. Lists the suppressions that matched.
set -euo pipefail
bin=build/ct/tests/ct/ct_harness
log=build/ct/valgrind.log
# The control first: a deliberate branch on a secret must be reported, or
# the check proves nothing.
if valgrind --tool=memcheck --error-exitcode=99 --leak-check=no -q "$bin" control 2>/dev/null; then
    echo "check-ct: the control's secret-dependent branch went unreported"
    exit 1
fi
status=0
valgrind --tool=memcheck --error-exitcode=99 --track-origins=yes --num-callers=30 \
    --suppressions=tests/ct/ct.supp --show-leak-kinds=none --leak-check=no \
    --log-file="$log" -v --gen-suppressions=${CT_GEN_SUPPRESSIONS:-no} "$bin" "$@" || status=$?
grep -E '^==[0-9]+== (Conditional jump|Use of uninitialised|Syscall param)' -A14 "$log" | head -400 || true
echo "---- suppressions used (count name):"
sed -n '/used_suppression/p' "$log" | sed -E 's/.*used_suppression: *([0-9]+) (.*) tests.*/\1 \2/'
grep -E 'ERROR SUMMARY' "$log" | tail -1

# The portable table AES (processors without AES-NI), forced through the
# test flavour: reported only through its named suppressions.
portable=build/ct/tests/ct/ct_harness_portable
plog=build/ct/valgrind-portable.log
pstatus=0
valgrind --tool=memcheck --error-exitcode=99 --num-callers=30 --suppressions=tests/ct/ct.supp \
    --leak-check=no --log-file="$plog" -v "$portable" aes rng || pstatus=$?
echo "---- portable AES run, suppressions used (count name):"
sed -n '/used_suppression/p' "$plog" | sed -E 's/.*used_suppression: *([0-9]+) (.*) tests.*/\1 \2/'
grep -E 'ERROR SUMMARY' "$plog" | tail -1
if [ "$status" -ne 0 ] || [ "$pstatus" -ne 0 ]; then echo "check-ct: FAILED (see $log, $plog)"; exit 1; fi
echo "check-ct: clean"
