// Runs of one-block digests for the generators' output loops, straight on
// the compression function of SHA-1 and SHA-2 (zq_sha_shapes.h): each output
// block costs its compressions and a copy of the chaining words, with the
// final blocks laid out once per run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq_hmac.h"
#include "zq_ossl_utl_md.h"

namespace zq {
namespace digest {

// Hash(data), Hash(data + 1), ... for `count` values of the big-endian
// counter `data` (length bytes), each md_size bytes into out, and data
// advanced by count (mod 2^(8 * length)). Only for a message that pads to one
// block (length + 9 <= 64 for SHA-1, SHA-224 and SHA-256, length + 17 <= 128
// for SHA-384 and SHA-512); false, with nothing written, for any other method
// or length.
bool CounterDigests(const ZQ_MD* md, uint8_t* data, size_t length, uint8_t* out, size_t count);

// v = HMAC(K, v), `count` times, under the key whose pad states h keeps,
// each new v written to out (md_size bytes apart; out may be null for
// count 1 to update v alone); v ends as the last. h is read, never written.
// false, with nothing written, when h's method has no direct form or h holds
// no key.
bool HmacChain(const ZQ_HMAC_CTX* h, uint8_t* v, uint8_t* out, size_t count);

}  // namespace digest
}  // namespace zq
