// RSA encryption and decryption over input of any length, cut into blocks,
// with the padding ids of the public header, and the maximum-input rule.
// The padding id is already resolved (0 replaced by the context's default).
// Each returns a ZQ_RESULT.
#pragma once

#include <cstdint>

#include "zq_result.h"
#include "zq_rsa_key.h"

namespace zq {
namespace rsa {

// Blocks of at most k - overhead bytes, k output bytes each, the padding's
// random bytes taken from `random` in block order. On success and on
// ZQ_E_BUFFER_TOO_SMALL *randomLength and *outLength hold the totals the
// whole input needs; with no buffers at all one call learns both.
ZQ_RESULT Encrypt(const RsaKey& key, uint32_t padding, const uint8_t* in, uint32_t inLength, const uint8_t* random,
                  uint32_t* randomLength, uint8_t* out, uint32_t* outLength);

// Blocks of k bytes (the last may be shorter) through the library's private
// operation; *outLength holds the bytes produced, or needed with
// ZQ_E_BUFFER_TOO_SMALL. A padding that does not decode fails the call with
// ZQ_E_CRYPTO_FAILED and writes nothing for that block.
ZQ_RESULT Decrypt(const RsaKey& key, uint32_t padding, const uint8_t* in, uint32_t inLength, uint8_t* out,
                  uint32_t* outLength);

// The largest encryption block for nominal key bits and a padding id.
// ZQ_E_INVALID_ARG for an unknown id, ZQ_E_UNEXPECTED when the padding
// does not fit.
ZQ_RESULT MaxInput(uint32_t nominalBits, uint32_t padding, uint32_t* value);

}  // namespace rsa
}  // namespace zq
