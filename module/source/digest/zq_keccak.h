// Keccak-f[1600] (FIPS 202, section 3.3): the permutation behind the SHA-3
// sponge, on 25 lanes held in native (little-endian) order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {
namespace digest {
namespace keccak {

// The round constants of the iota step, RC[0..23].
inline constexpr uint64_t kRoundConstants[24] = {
    0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808Aull, 0x8000000080008000ull,
    0x000000000000808Bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
    0x000000000000008Aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000Aull,
    0x000000008000808Bull, 0x800000000000008Bull, 0x8000000000008089ull, 0x8000000000008003ull,
    0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800Aull, 0x800000008000000Aull,
    0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull,
};

// All 24 rounds on the state, in place.
void Permute(uint64_t state[25]);

// XORs each whole block of rateBytes at p into the state and permutes; returns
// the bytes taken (a multiple of rateBytes, at most length).
size_t AbsorbBlocks(uint64_t state[25], const uint8_t* p, size_t length, uint32_t rateBytes);

// The forms the two above choose between, once per process: general
// registers, and AVX-512F with AVX-512VL (zq_keccak_avx512.cpp) where the
// processor has them. The absorb forms take only the four SHA-3 rates (72,
// 104, 136, 144).
void PermuteScalar(uint64_t state[25]);
size_t AbsorbBlocksScalar(uint64_t state[25], const uint8_t* p, size_t length, uint32_t rateBytes);
void PermuteAvx512(uint64_t state[25]);
size_t AbsorbBlocksAvx512(uint64_t state[25], const uint8_t* p, size_t length, uint32_t rateBytes);

}  // namespace keccak
}  // namespace digest
}  // namespace zq
