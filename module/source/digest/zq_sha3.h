// SHA3-224, SHA3-256, SHA3-384 and SHA3-512 (FIPS 202): the module's own
// Keccak sponge behind the digest methods. Each works on a state area of at
// least sizeof(State) bytes (the methods' area is larger, asserted in
// zq_ossl_utl_md.cpp) with no alignment promise; 1 on success, 0 on failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {
namespace digest {
namespace sha3 {

// Fields in order: 25 little-endian lanes, rate in bits, byte position in the
// current block, squeezing flag, output length in bits, delimited suffix.
struct State {
    uint64_t lanes[25];
    uint32_t rateBits;
    uint32_t position;
    uint32_t squeezing;
    uint32_t outputBits;
    uint8_t suffix;
};

int Init224(void* state);
int Init256(void* state);
int Init384(void* state);
int Init512(void* state);
int Update(void* state, const void* data, size_t length);
int Final(void* state, unsigned char* out);

}  // namespace sha3
}  // namespace digest
}  // namespace zq
