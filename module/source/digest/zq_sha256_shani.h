// SHA-256 compressions on the SHA extensions, two independent blocks at a
// time: the round instructions of one block wait on their own results, so a
// second block's rounds fill those gaps. Built with -msha -msse4.1; called
// only where the processor has both (zq_cpu_features.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {
namespace digest {
namespace sha {

// Compresses blockA and blockB (64 bytes each) from the same chaining value
// `start` (the eight words h0..h7) and writes the first `bytes` (28 or 32)
// bytes of each result, big-endian, to outA and outB.
void Sha256CompressTwo(const uint32_t start[8], const uint8_t* blockA, const uint8_t* blockB, uint8_t* outA,
                       uint8_t* outB, size_t bytes);

}  // namespace sha
}  // namespace digest
}  // namespace zq
