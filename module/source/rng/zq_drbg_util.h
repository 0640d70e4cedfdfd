// Small helpers shared by the mechanisms: input pieces that are absorbed in
// order without being concatenated (nothing is allocated), and big-endian
// arithmetic on byte strings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zq {
namespace rng {

struct Piece {
    const uint8_t* data;
    size_t length;
};

// acc = (acc + x) mod 2^(8 * accLength), both big-endian, x aligned at the low end.
inline void AddBigEndian(uint8_t* acc, size_t accLength, const uint8_t* x, size_t xLength) {
    unsigned carry = 0;
    size_t i = accLength;
    size_t j = xLength;
    while (i > 0) {
        --i;
        unsigned sum = acc[i] + carry;
        if (j > 0) sum += x[--j];
        acc[i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
}

// Hash_DRBG's V = (V + H + C + counter) mod 2^(8 * length) in one pass; H
// and the 4-byte counter are aligned at the low end.
inline void AddHashDrbgUpdate(uint8_t* v, size_t length, const uint8_t* h, size_t hLength, const uint8_t* c,
                              uint32_t counter) {
    unsigned carry = 0;
    size_t i = length;
    size_t j = hLength;
    for (size_t k = 0; i > 0; ++k) {
        --i;
        unsigned sum = v[i] + c[i] + carry;
        if (j > 0) sum += h[--j];
        if (k < 4) sum += (counter >> (8 * k)) & 0xFF;
        v[i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
}

// v = (v + 1) mod 2^(8 * length), big-endian. The carry runs through every
// byte: V is secret, so neither the time nor the memory touched may show how
// far it went.
inline void IncrementBigEndian(uint8_t* v, size_t length) {
    unsigned carry = 1;
    for (size_t i = length; i > 0; --i) {
        const unsigned sum = v[i - 1] + carry;
        v[i - 1] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
}

inline void StoreBigEndian32(uint8_t out[4], uint32_t v) {
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
}

}  // namespace rng
}  // namespace zq
