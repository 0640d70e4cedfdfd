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

inline uint32_t LoadBigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

// Hash_DRBG's V = (V + H + C + counter) mod 2^(8 * length) in one pass, four
// bytes at a time from the low end; H and the 4-byte counter are aligned at
// the low end (the counter enters as the first carry).
inline void AddHashDrbgUpdate(uint8_t* v, size_t length, const uint8_t* h, size_t hLength, const uint8_t* c,
                              uint32_t counter) {
    uint64_t carry = counter;
    size_t i = length;
    size_t j = hLength;
    while (i >= 4) {
        i -= 4;
        uint64_t sum = carry + LoadBigEndian32(v + i) + LoadBigEndian32(c + i);
        if (j >= 4) {
            j -= 4;
            sum += LoadBigEndian32(h + j);
        } else {
            for (unsigned shift = 0; j > 0; shift += 8) sum += static_cast<uint64_t>(h[--j]) << shift;
        }
        v[i] = static_cast<uint8_t>(sum >> 24);
        v[i + 1] = static_cast<uint8_t>(sum >> 16);
        v[i + 2] = static_cast<uint8_t>(sum >> 8);
        v[i + 3] = static_cast<uint8_t>(sum);
        carry = sum >> 32;
    }
    while (i > 0) {
        --i;
        uint64_t sum = carry + v[i] + c[i];
        if (j > 0) sum += h[--j];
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
