#!/bin/sh
# zqtool's own surface: selftest passes on the real library and fails, naming
# the rows, on one whose digests are spoilt; --version; every subcommand has
# --help; unknown options are errors that name them; the common flags
# (--in, --out, --key-file, ...) work beside the older spellings.
# Arguments: the zqtool binary, the spoilt library.
set -eu
zqtool="$1"
broken="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

"$zqtool" selftest > out
grep -q '^[0-9]* passed, 0 failed$' out
for row in SHA-1 SHA3-512 HMAC-SHA-256 PBKDF2-HMAC-SHA-1 'AES-128 ECB' 'AES-256 CFB8' XTS-AES-128 \
           'Hash_DRBG SHA-256' 'HMAC_DRBG SHA-256' 'CTR_DRBG AES-128' 'CTR_DRBG AES-128 df' \
           'RSA-512 PKCS#1 v1.5 decryption' 'RSA-512 OAEP-SHA-1 decryption' 'ECDH secp384r1 (P-384)' \
           'ECDH secp192k1' 'ECDH secp224k1'; do
    grep -q "^PASS .* $row " out || { echo "no passing row $row"; exit 1; }
done
if grep -q '^FAIL' out; then exit 1; fi
"$zqtool" selftest --verbose | grep -q 'sha/SHA256ShortMsg.rsp Len = 24'

# The spoilt library: the digest, RSA and ECDH rows fail (HMAC and the
# generators hash inside the module and still pass), and the exit status says so.
if "$zqtool" --library "$broken" selftest > bad; then exit 1; fi
grep -q '^FAIL   digest   SHA-256 ' bad
grep -q 'answer differs' bad
grep -q '^PASS   HMAC     HMAC-SHA-256 ' bad
grep -q '^FAIL   RSA      RSA-512 OAEP-SHA-1 decryption ' bad
grep -q '^FAIL   ECDH     ECDH secp224k1 ' bad
grep -q ' 14 failed$' bad

"$zqtool" --version > version
grep -q '^zqtool [0-9]' version
grep -q '^module version: 1\.0\.0\.1, flavour 3 "Weak"$' version

# Every subcommand answers --help with its usage and status 0.
"$zqtool" --help | sed -n 's/^  \([a-z][a-z0-9]*\) .*/\1/p' > commands
[ "$(wc -l < commands)" -ge 12 ]
while read -r c; do
    "$zqtool" "$c" --help > help
    name=$c
    [ "$c" = digest ] && name=dgst  # the same command
    grep -q "^usage: zqtool $name" help || { echo "no usage for $c"; exit 1; }
done < commands

# Unknown options are refused and named.
for c in dgst hmac pbkdf2 enc dec rng keygen selftest acvp info; do
    if "$zqtool" "$c" --no-such-flag > /dev/null 2> err; then echo "$c took an unknown flag"; exit 1; fi
    grep -q -- '--no-such-flag' err || { echo "$c did not name the flag"; exit 1; }
done
# Commands with subcommands: each subcommand refuses and names it too.
for c in "rsa genkey" "rsa pub" "rsa enc" "rsa dec" "rsa info" "blob build" "blob parse" \
         "ec genkey" "ec pub" "ec derive" rsa blob ec; do
    # shellcheck disable=SC2086
    if "$zqtool" $c --no-such-flag > /dev/null 2> err; then echo "$c took an unknown flag"; exit 1; fi
    grep -q -- '--no-such-flag' err || { echo "$c did not name the flag"; exit 1; }
done
for c in "rsa genkey" "rsa pub" "rsa enc" "rsa info" "blob build" "blob parse" "ec genkey" "ec pub" "ec derive"; do
    # shellcheck disable=SC2086
    "$zqtool" $c --help > help
    grep -q "^usage: zqtool $c" help || { echo "no usage for $c"; exit 1; }
done
if "$zqtool" --no-such-flag 2> err; then exit 1; fi
grep -q -- '--no-such-flag' err

# The common flags and their older spellings agree.
printf 'abc' > abc
"$zqtool" dgst --in abc --out d1
[ "$(cat d1)" = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  abc" ]
printf 'what do ya want for nothing?' > msg
printf 'Jefe' > key.raw
# RFC 4231 test case 2.
want="5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843  msg"
[ "$("$zqtool" hmac --key 4a656665 msg)" = "$want" ]
[ "$("$zqtool" hmac --key-file key.raw --in msg)" = "$want" ]
# AES-128 ECB, ECBGFSbox128.rsp COUNT = 0 (all-zero key).
printf '\363\104\201\354\074\306\047\272\315\135\303\373\010\362\163\346' > pt
"$zqtool" enc --mode ecb --key 00000000000000000000000000000000 --in pt --out ct
[ "$(od -An -tx1 ct | tr -d ' \n')" = 0336763e966d92595a567cc9ce537f5e ]
head -c 16 /dev/zero > zero.key
"$zqtool" enc --mode ecb --key-file zero.key < pt > ct2
cmp ct ct2
"$zqtool" dec --mode ecb --key-file zero.key --in ct --out back
cmp pt back
# AES-128 CBC, CBCGFSbox128.rsp COUNT = 0 (key and IV zero): --iv and --iv-file.
"$zqtool" enc --mode cbc --key-file zero.key --iv-file zero.key --in pt --out ct3
"$zqtool" enc --mode cbc --key 00000000000000000000000000000000 --iv 00000000000000000000000000000000 < pt > ct4
cmp ct ct3
cmp ct ct4
# PBKDF2 (RFC 6070 COUNT = 1), hex and raw output.
[ "$("$zqtool" pbkdf2 -a sha1 --password password --salt salt -i 2 --length 20)" = \
  000000000000000000000000001d41f0d8de8957 ]
"$zqtool" pbkdf2 -a sha1 --password password --salt salt -i 2 --length 20 --raw --out dk
[ "$(od -An -tx1 dk | tr -d ' \n')" = 000000000000000000000000001d41f0d8de8957 ]
echo "zqtool: all passed"
