// Keccak-f[1600] (FIPS 202, section 3.3): the permutation behind the SHA-3
// sponge, on 25 lanes held in native (little-endian) order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {
namespace keccak {

// All 24 rounds on the state, in place.
void Permute(uint64_t state[25]);

// XORs each whole block of rateBytes at p into the state and permutes; returns
// the bytes taken (a multiple of rateBytes, at most length).
size_t AbsorbBlocks(uint64_t state[25], const uint8_t* p, size_t length, uint32_t rateBytes);

}  // namespace keccak
}  // namespace zq
