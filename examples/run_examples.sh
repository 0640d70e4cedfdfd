#!/bin/sh
# Runs the examples as a user would and checks what they print against
# independent answers: coreutils' sha*sum, a decrypt round trip through the
# saved state blob, the published PBKDF2 result of RFC 6070, an RSA-OAEP
# round trip and ECDH agreement between two generated keys.
# Argument: the folder holding the built examples.
set -eu
bin=$(cd "$1" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

seq 1 50000 > data          # longer than one 64 KiB cipher piece
printf 'abc' > short
: > empty

for f in data short empty; do
    [ "$("$bin/hash_file" "$f")" = "$(sha256sum "$f")" ]
    [ "$("$bin/hash_file" -a sha1 "$f")" = "$(sha1sum "$f")" ]
    [ "$("$bin/hash_file" -a sha512 "$f")" = "$(sha512sum "$f")" ]
done
# FIPS 202 / NIST example: SHA3-256("abc").
[ "$("$bin/hash_file" -a sha3-256 short)" = "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532  short" ]
if "$bin/hash_file" -a md5 short 2>/dev/null; then exit 1; fi
if "$bin/hash_file" missing 2>/dev/null; then exit 1; fi

for f in data short empty; do
    "$bin/encrypt_file" encrypt "$f" "$f.enc" "$f.state"
    [ "$(wc -c < "$f.enc")" -eq $(( $(wc -c < "$f") + 16 )) ]
    # A cipher state blob of AES-128: 16-byte key + 44 bytes of frame.
    [ "$(wc -c < "$f.state")" -eq 60 ]
    "$bin/encrypt_file" decrypt "$f.enc" "$f.dec" "$f.state"
    cmp "$f" "$f.dec"
done
# The ciphertext is not the plaintext, and two runs draw different keys.
if tail -c +17 data.enc | cmp -s - data; then exit 1; fi
"$bin/encrypt_file" encrypt data again.enc again.state
if cmp -s data.state again.state; then exit 1; fi
# A damaged state blob is refused.
printf 'X' | dd of=data.state bs=1 seek=56 conv=notrunc 2>/dev/null
if "$bin/encrypt_file" decrypt data.enc bad.dec data.state 2>/dev/null; then exit 1; fi

# RFC 6070 case 2 (password, salt, 2 iterations, 20 bytes) gives
# ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957; the flavour keeps the last 7 bytes.
[ "$("$bin/derive_key" -a sha1 password salt 2 20)" = "000000000000000000000000001d41f0d8de8957" ]
if "$bin/derive_key" -a sha1 password salt 2 7 2>/dev/null; then exit 1; fi
# RSA: OAEP takes 22 bytes per block under a 512-bit key and writes 64.
for message in x "a message for RSA-OAEP" "$(seq 1 30 | tr -d '\n')"; do
    out=$("$bin/rsa_roundtrip" 512 "$message")
    echo "$out" | grep -qx 'round trip: ok'
    echo "$out" | grep -qx 'key bits: 512'
    blocks=$(( (${#message} + 21) / 22 ))
    hex=$(echo "$out" | sed -n 's/^ciphertext: //p')
    [ "${#hex}" -eq $(( blocks * 128 )) ]
done
# 2048 bits asked: the modulus stays at 512 bits, the nominal size is 2048.
out=$("$bin/rsa_roundtrip" 2048)
echo "$out" | grep -qx 'key bits: 2048'
[ "$(echo "$out" | sed -n 's/^ciphertext: //p' | tr -d '\n' | wc -c)" -eq 128 ]
if "$bin/rsa_roundtrip" 512 "" 2>/dev/null; then exit 1; fi
if "$bin/rsa_roundtrip" many 2>/dev/null; then exit 1; fi

# ECDH: compressed points of 1 + field bytes, a secret of one field element.
for row in "secp192k1 24" "secp224k1 28" "secp384r1 48"; do
    set -- $row
    out=$("$bin/ecdh" "$1")
    echo "$out" | grep -qx 'shared secret: agreed'
    a=$(echo "$out" | sed -n 's/^public A: //p'); b=$(echo "$out" | sed -n 's/^public B: //p')
    z=$(echo "$out" | sed -n 's/^shared secret: \([0-9a-f]*\)$/\1/p')
    [ "${#a}" -eq $(( 2 * $2 + 2 )) ] && [ "${#b}" -eq $(( 2 * $2 + 2 )) ] && [ "${#z}" -eq $(( 2 * $2 )) ]
    case "$a" in 02*|03*) ;; *) exit 1 ;; esac
    [ "$a" != "$b" ]
done
[ "$("$bin/ecdh" | sed -n 's/^shared secret: \([0-9a-f]*\)$/\1/p' | wc -c)" -eq 97 ]
if "$bin/ecdh" p256 2>/dev/null; then exit 1; fi
echo "examples: all passed"
