#!/bin/sh
# zqtool's EC subcommands as a user meets them: two generated keys derive the
# same secret from each other's public points, a key built from the
# published secp192k1 record derives the published secret, and mistakes are
# reported with the option or the result code named. Arguments: the zqtool binary.
set -eu
zqtool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
hex2bin() { perl -e '($h = $ARGV[0]) =~ s/\s//g; print pack("H*", $h)' "$1"; }

for curve in secp192k1 secp224k1 secp384r1; do
    "$zqtool" ec genkey --curve "$curve" --out a.blob
    "$zqtool" ec genkey --curve "$curve" --out b.blob
    a=$("$zqtool" ec pub --key a.blob)
    b=$("$zqtool" ec pub --key b.blob)
    [ "$("$zqtool" ec derive --key a.blob --peer "$b")" = "$("$zqtool" ec derive --key b.blob --peer "$a")" ]
done
"$zqtool" ec genkey --curve secp224k1 --export public --out pub.blob
[ "$(head -c 8 pub.blob)" = "VRZQASCH" ]
[ "$(wc -c < pub.blob)" -eq 93 ]

# The secp192k1 record (dA, QB, Zx): a private-only EC state blob of 88 bytes.
hex2bin "5652 5a51 4153 4348 24000000 01000000 58000000 01000000 c0000000 00000000 18000000" > d.blob
hex2bin "4b434500 01000000 00000000 00000000 18000000" >> d.blob
hex2bin d1e13a359f6e0f0698791938e6d60246030ae4b0d8d4e9de >> d.blob
hex2bin 56525a5141534346 >> d.blob
qb=045eb35e922cd693f7947124f5920022c4891c04f6a8b8dcb260ecf73d0fc43e0c42e8e155ffe39f9f0b531f87b34b6c3c
[ "$("$zqtool" ec derive --key d.blob --peer "$qb")" = "372f5c5d0e18313c82aef940ec3afee26087a46f1ebae923" ]
hex2bin "$qb" > qb.bin
[ "$("$zqtool" ec derive --key d.blob --peer-file qb.bin)" = "372f5c5d0e18313c82aef940ec3afee26087a46f1ebae923" ]
# The common spellings: --key-file, --out, raw bytes with --raw.
"$zqtool" ec derive --key-file d.blob --peer "$qb" --raw --out z.bin
[ "$(od -An -v -tx1 z.bin | tr -d ' \n')" = "372f5c5d0e18313c82aef940ec3afee26087a46f1ebae923" ]
"$zqtool" ec pub --key-file a.blob --raw --out a.pub
[ "$(od -An -v -tx1 a.pub | tr -d ' \n')" = "$("$zqtool" ec pub --key a.blob)" ]

# Mistakes: an unknown option named, a bad point and a key without a point
# reported with the code's name and value, non-zero exits throughout.
if "$zqtool" ec genkey --curve secp192k1 --colour red --out x.blob 2> err; then exit 1; fi
grep -q 'unknown option --colour' err
if "$zqtool" ec genkey --curve p256 --out x.blob 2> err; then exit 1; fi
grep -q 'secp192k1, secp224k1 or secp384r1' err
if "$zqtool" ec derive --key d.blob --peer 02ff 2> err; then exit 1; fi
grep -q 'ZQ_E_INVALID_ARG (0x80000046)' err
if "$zqtool" ec pub --key d.blob 2> err; then exit 1; fi
grep -q 'ZQ_E_CRYPTO_FAILED (0x8000004B)' err
head -c 60 a.blob > short.blob
if "$zqtool" ec pub --key short.blob 2> err; then exit 1; fi
grep -q 'CryptoEcImportState: ZQ_E_INVALID_ARG' err
for sub in genkey pub derive; do "$zqtool" ec "$sub" --help | grep -q "usage: zqtool ec $sub"; done
if "$zqtool" ec sign 2> err; then exit 1; fi
grep -q "unknown subcommand 'sign'" err
