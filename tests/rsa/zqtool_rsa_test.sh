#!/bin/bash
# zqtool's RSA subcommands as a user meets them: a key blob built from the
# components of a published vector key, `rsa info` printing them back, the
# vector's ciphertext decrypted, round trips with every padding, the public
# part unable to decrypt, and unknown options named. With key generation in
# the library, a fresh key goes the same way. Arguments: zqtool, the vector file.
set -eu
zqtool="$1"
vectors="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
field() { grep -m1 "^$1 = " "$vectors" | cut -d' ' -f3; }
unhex() { local h="$1" out=""; for ((i = 0; i < ${#h}; i += 2)); do out+="\\x${h:i:2}"; done; printf "$out"; }

args=()
for c in e d n p q dmp1 dmq1 iqmp; do args+=("--$c" "$(field "$c")"); done
"$zqtool" blob build --bits 512 "${args[@]}" --out key.blob
"$zqtool" rsa info --key key.blob > info
for c in e d n p q dmp1 dmq1 iqmp; do grep -qx "$c = $(field "$c")" info; done
grep -qx 'max input (pkcs1) = 53 bytes per block' info
"$zqtool" blob parse --in key.blob | cmp - <(grep -v '^max input' info)

# The vector file's first ciphertext (the message "x").
unhex "$(field CT)" > vector.ct
[ "$("$zqtool" rsa dec --key key.blob --padding pkcs1 --in vector.ct)" = "x" ]
# The common spellings: --key-file, hex input with --in-hex, hex output with --hex.
[ "$("$zqtool" rsa dec --key-file key.blob --padding pkcs1 --in-hex "$(field CT)" --hex)" = 78 ]
[ "$("$zqtool" blob build --bits 512 "${args[@]}" --hex)" = "$(od -An -v -tx1 key.blob | tr -d ' \n')" ]
if "$zqtool" rsa dec --key-file key.blob --in vector.ct --in-hex 00 2> err; then exit 1; fi
grep -q 'one of --in FILE and --in-hex HEX' err
for sub in genkey pub enc dec info; do "$zqtool" rsa "$sub" --help | grep -q "^usage: zqtool rsa "; done
for sub in build parse; do "$zqtool" blob "$sub" --help | grep -q "^usage: zqtool blob $sub"; done

head -c 300 /dev/urandom > msg
for padding in oaep pkcs1; do
    "$zqtool" rsa enc --key key.blob --padding "$padding" --in msg --out ct
    "$zqtool" rsa dec --key key.blob --padding "$padding" --in ct | cmp - msg
done
"$zqtool" rsa pub --key key.blob --out pub.blob
[ "$("$zqtool" rsa pub --key-file key.blob --hex)" = "$(od -An -v -tx1 pub.blob | tr -d ' \n')" ]
"$zqtool" rsa enc --key pub.blob --in msg --out ct2
"$zqtool" rsa dec --key key.blob --in ct2 | cmp - msg
if "$zqtool" rsa dec --key pub.blob --in ct2 2> err; then exit 1; fi
grep -q 'ZQ_E_UNEXPECTED (0x80000040)' err
if "$zqtool" rsa enc --key key.blob --bogus 2> err; then exit 1; fi
grep -q 'unknown option --bogus' err
if "$zqtool" blob parse --in msg 2> err; then exit 1; fi
grep -q 'ZQ_E_INVALID_ARG (0x80000046)' err

if "$zqtool" rsa genkey --bits 512 --out gen.blob 2> err; then
    "$zqtool" rsa info --key gen.blob | grep -q '^iqmp = '
    "$zqtool" rsa enc --key gen.blob --in msg --out ct3
    "$zqtool" rsa dec --key gen.blob --in ct3 | cmp - msg
    # The generator's seed from files: the same files give the same key.
    head -c 64 /dev/urandom > entropy; head -c 32 /dev/urandom > nonce
    "$zqtool" rsa genkey --out s1.blob --entropy-file entropy --nonce-file nonce
    "$zqtool" rsa genkey --out s2.blob --entropy-file entropy --nonce-file nonce
    cmp s1.blob s2.blob
    if cmp -s s1.blob gen.blob; then exit 1; fi
else
    grep -q 'no RSA key generation' err
fi

# --help after a subcommand describes that subcommand alone (enc and dec share
# one text); the command's own --help still lists them all.
for sub in "rsa genkey" "rsa pub" "rsa enc" "rsa dec" "rsa info" "blob build" "blob parse"; do
    # shellcheck disable=SC2086
    "$zqtool" $sub --help > help
    want=$sub
    case $sub in "rsa enc" | "rsa dec") want="rsa enc|dec" ;; esac
    head -n1 help | grep -q -F "usage: zqtool $want "
    [ "$(grep -c '^usage:\|^       zqtool' help)" -eq 1 ]
done
"$zqtool" rsa genkey -h | grep -q -- '--e E'
"$zqtool" rsa --help > help
for sub in genkey pub enc dec info; do grep -q "zqtool rsa $sub\|zqtool rsa enc|dec" help; done
