#!/usr/bin/env bash
# Installs what the build and the tests need, asking apt only for what dpkg
# reports missing, so it costs about a second on a provisioned machine.
set -euo pipefail

want=(cmake make g++ g++-multilib binutils pkgconf libssl-dev:amd64 libssl-dev:i386 googletest libbenchmark-dev:amd64)
# Packages that exist for both architectures carry their architecture, since
# `dpkg -s NAME` is ambiguous once the i386 one is installed too.
# `install-deps.sh fuzz` adds what the libFuzzer targets need.
if [ "${1:-}" = "fuzz" ]; then want+=(clang libclang-rt-14-dev); fi
# `install-deps.sh ct` adds Valgrind (memcheck and its client-request header).
if [ "${1:-}" = "ct" ]; then want+=(valgrind); fi

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
    need_update=1
fi

missing=()
for p in "${want[@]}"; do
    if ! dpkg -s "$p" >/dev/null 2>&1 || ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing+=("$p")
    fi
done

# The two architectures of libssl-dev must carry one version: ask for both together.
for p in "${missing[@]}"; do
    if [ "$p" = "libssl-dev:i386" ]; then missing+=(libssl-dev:amd64); break; fi
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
    $sudo_cmd apt-get update -qq
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "installing: ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
    fi
fi
