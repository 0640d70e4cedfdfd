#!/bin/sh
# Installs the build tree into a scratch prefix under it, checks the layout,
# and builds and runs clients against the installed copy: once with
# pkg-config, once with CMake's find_package(zqmod). The 64-bit tree also
# runs the installed zqtool, which must find the installed library by itself.
# Arguments: cmake, the build tree, x64 or x86, the C compiler, examples/.
set -eu
cmake="$1"; build="$2"; arch="$3"; cc="$4"; examples="$5"
work="$build/install-test"
prefix="$work/prefix"
rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log"

if [ "$arch" = x86 ]; then name=zqmod32; libdir=lib32; else name=zqmod64; libdir=lib; fi
for f in include/zqmod.h "$libdir/lib$name.so" "$libdir/pkgconfig/$name.pc" lib/cmake/zqmod/zqmodConfig.cmake \
         lib/cmake/zqmod/zqmodConfigVersion.cmake; do
    [ -f "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done

# The library a client loads, as a canonical path.
loaded() {
    readlink -f "$(ldd "$1" | sed -n "s|.*lib$name.so => \\(.*\\) (0x.*|\\1|p")"
}
expected=$(readlink -f "$prefix/$libdir/lib$name.so")

cd "$work"
seq 1 3000 > data
want=$(sha256sum data)

# pkg-config: the flags a user's Makefile would take.
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
export PKG_CONFIG_PATH
[ "$(pkg-config --modversion "$name")" = 1.0.0 ]
# shellcheck disable=SC2046
"$cc" $(pkg-config --cflags "$name") -o hash_file_pc "$examples/hash_file.c" $(pkg-config --libs "$name")
[ "$(./hash_file_pc data)" = "$want" ]
# The client uses the installed library, not the build tree's.
[ "$(loaded ./hash_file_pc)" = "$expected" ]

# CMake: the examples folder is a user's project that finds the package.
"$cmake" -S "$examples" -B cmake-client -DCMAKE_PREFIX_PATH="$prefix" -DZQMOD_TARGET="zqmod::$name" \
         -DCMAKE_C_COMPILER="$cc" > cmake-client.log
"$cmake" --build cmake-client > cmake-build.log
[ "$(./cmake-client/hash_file data)" = "$want" ]
[ "$(loaded ./cmake-client/hash_file)" = "$expected" ]
# RFC 6070 case 2; the flavour keeps the last 7 of the 20 bytes.
[ "$(./cmake-client/derive_key -a sha1 password salt 2 20)" = "000000000000000000000000001d41f0d8de8957" ]
./cmake-client/encrypt_file encrypt data data.enc data.state
./cmake-client/encrypt_file decrypt data.enc data.dec data.state
cmp data data.dec
./cmake-client/rsa_roundtrip | grep -qx 'round trip: ok'
./cmake-client/ecdh secp224k1 | grep -qx 'shared secret: agreed'
# shellcheck disable=SC2046
"$cc" $(pkg-config --cflags "$name") -o ecdh_pc "$examples/ecdh.c" $(pkg-config --libs "$name")
./ecdh_pc | grep -qx 'shared secret: agreed'

if [ "$arch" = x64 ]; then
    for f in bin/zqtool share/man/man1/zqtool.1; do
        [ -f "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
    done
    # No --library: the installed zqtool loads ../lib/libzqmod64.so.
    "$prefix/bin/zqtool" --version | grep -q "library: $prefix/bin/../lib/libzqmod64.so"
    [ "$(printf abc | "$prefix/bin/zqtool" dgst -a sha256)" = \
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  -" ]
fi

# DESTDIR stages under another root, keeping the prefix in the paths.
DESTDIR="$work/stage" "$cmake" --install "$build" --prefix /opt/zqmod > /dev/null
[ -f "$work/stage/opt/zqmod/$libdir/lib$name.so" ]
[ -f "$work/stage/opt/zqmod/include/zqmod.h" ]
echo "install: all passed"
