#!/bin/sh
# zqtool's digest subcommands as a user meets them: coreutils' sha*sum reads
# and agrees with `zqtool dgst`, --check catches a changed file, and the HMAC
# of RFC 4231 test case 2 comes out. Arguments: the zqtool binary.
set -eu
zqtool="$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf 'abc' > a
seq 1 20000 > b
: > empty
for pair in "sha1 sha1sum" "sha224 sha224sum" "sha256 sha256sum" "sha384 sha384sum" "sha512 sha512sum"; do
    set -- $pair
    "$zqtool" dgst -a "$1" a b empty > list
    "$2" -c --quiet list
    [ "$("$zqtool" dgst -a "$1" < b)" = "$("$2" < b)" ]
done
"$zqtool" digest -a sha3-256 a b > list3
"$zqtool" dgst -a sha3-256 --check list3 > /dev/null
echo x >> b
if "$zqtool" dgst -a sha3-256 --check list3 > out 2>/dev/null; then exit 1; fi
grep -q '^b: FAILED$' out
printf 'what do ya want for nothing?' > msg
[ "$("$zqtool" hmac --key 4a656665 msg)" = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843  msg" ]
if "$zqtool" pbkdf2 --password p --salt s --length 7 2> err; then exit 1; fi
grep -q 'ZQ_E_OVERFLOW (0x80000062)' err
