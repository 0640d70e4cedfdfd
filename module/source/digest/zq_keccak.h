// Keccak-f[1600] (FIPS 202, section 3.3): the permutation behind the SHA-3
// sponge, on 25 lanes held in native (little-endian) order.
#pragma once

#include <cstdint>

namespace zq {
namespace keccak {

// All 24 rounds on the state, in place.
void Permute(uint64_t state[25]);

}  // namespace keccak
}  // namespace zq
