// Keccak-f[1600] for processors with AVX-512F and AVX-512VL: the same lane by
// lane rounds as zq_keccak.cpp, each lane in the low half of an xmm register.
// There are 32 of those, the rotations take three operands (vprolq), and chi
// and the five-way theta sums fold into single ternary-logic instructions, so
// the rounds need fewer instructions and far fewer spills than in the general
// registers. Built with -mavx512f -mavx512vl; called only when the capability
// vector reports both.
#include <immintrin.h>

#include <cstring>

#include "zq_keccak.h"

namespace zq {
namespace digest {
namespace keccak {
namespace {

typedef long long Lane __attribute__((vector_size(16)));

// A macro, not a function: the rotation count must be an immediate, which
// some compilers only see through a macro.
#define ROTL(v, n) reinterpret_cast<Lane>(_mm_rol_epi64(reinterpret_cast<__m128i>(v), (n)))

inline Lane Load(const uint8_t* p) {
    long long v;
    std::memcpy(&v, p, 8);
    return Lane{v, 0};
}

#define ZQ_KECCAK_ROUND_AE(rc) \
    c0 = a0^a5^a10^a15^a20; \
    c1 = a1^a6^a11^a16^a21; \
    c2 = a2^a7^a12^a17^a22; \
    c3 = a3^a8^a13^a18^a23; \
    c4 = a4^a9^a14^a19^a24; \
    d0 = c4 ^ ROTL(c1, 1); \
    d1 = c0 ^ ROTL(c2, 1); \
    d2 = c1 ^ ROTL(c3, 1); \
    d3 = c2 ^ ROTL(c4, 1); \
    d4 = c3 ^ ROTL(c0, 1); \
    b0 = (a0^d0); \
    b1 = ROTL((a6^d1), 44); \
    b2 = ROTL((a12^d2), 43); \
    b3 = ROTL((a18^d3), 21); \
    b4 = ROTL((a24^d4), 14); \
    e0 = b0 ^ (~b1 & b2); \
    e1 = b1 ^ (~b2 & b3); \
    e2 = b2 ^ (~b3 & b4); \
    e3 = b3 ^ (~b4 & b0); \
    e4 = b4 ^ (~b0 & b1); \
    b0 = ROTL((a3^d3), 28); \
    b1 = ROTL((a9^d4), 20); \
    b2 = ROTL((a10^d0), 3); \
    b3 = ROTL((a16^d1), 45); \
    b4 = ROTL((a22^d2), 61); \
    e5 = b0 ^ (~b1 & b2); \
    e6 = b1 ^ (~b2 & b3); \
    e7 = b2 ^ (~b3 & b4); \
    e8 = b3 ^ (~b4 & b0); \
    e9 = b4 ^ (~b0 & b1); \
    b0 = ROTL((a1^d1), 1); \
    b1 = ROTL((a7^d2), 6); \
    b2 = ROTL((a13^d3), 25); \
    b3 = ROTL((a19^d4), 8); \
    b4 = ROTL((a20^d0), 18); \
    e10 = b0 ^ (~b1 & b2); \
    e11 = b1 ^ (~b2 & b3); \
    e12 = b2 ^ (~b3 & b4); \
    e13 = b3 ^ (~b4 & b0); \
    e14 = b4 ^ (~b0 & b1); \
    b0 = ROTL((a4^d4), 27); \
    b1 = ROTL((a5^d0), 36); \
    b2 = ROTL((a11^d1), 10); \
    b3 = ROTL((a17^d2), 15); \
    b4 = ROTL((a23^d3), 56); \
    e15 = b0 ^ (~b1 & b2); \
    e16 = b1 ^ (~b2 & b3); \
    e17 = b2 ^ (~b3 & b4); \
    e18 = b3 ^ (~b4 & b0); \
    e19 = b4 ^ (~b0 & b1); \
    b0 = ROTL((a2^d2), 62); \
    b1 = ROTL((a8^d3), 55); \
    b2 = ROTL((a14^d4), 39); \
    b3 = ROTL((a15^d0), 41); \
    b4 = ROTL((a21^d1), 2); \
    e20 = b0 ^ (~b1 & b2); \
    e21 = b1 ^ (~b2 & b3); \
    e22 = b2 ^ (~b3 & b4); \
    e23 = b3 ^ (~b4 & b0); \
    e24 = b4 ^ (~b0 & b1); \
    e0 ^= Lane{static_cast<long long>(rc), 0}; 

#define ZQ_KECCAK_ROUND_EA(rc) \
    c0 = e0^e5^e10^e15^e20; \
    c1 = e1^e6^e11^e16^e21; \
    c2 = e2^e7^e12^e17^e22; \
    c3 = e3^e8^e13^e18^e23; \
    c4 = e4^e9^e14^e19^e24; \
    d0 = c4 ^ ROTL(c1, 1); \
    d1 = c0 ^ ROTL(c2, 1); \
    d2 = c1 ^ ROTL(c3, 1); \
    d3 = c2 ^ ROTL(c4, 1); \
    d4 = c3 ^ ROTL(c0, 1); \
    b0 = (e0^d0); \
    b1 = ROTL((e6^d1), 44); \
    b2 = ROTL((e12^d2), 43); \
    b3 = ROTL((e18^d3), 21); \
    b4 = ROTL((e24^d4), 14); \
    a0 = b0 ^ (~b1 & b2); \
    a1 = b1 ^ (~b2 & b3); \
    a2 = b2 ^ (~b3 & b4); \
    a3 = b3 ^ (~b4 & b0); \
    a4 = b4 ^ (~b0 & b1); \
    b0 = ROTL((e3^d3), 28); \
    b1 = ROTL((e9^d4), 20); \
    b2 = ROTL((e10^d0), 3); \
    b3 = ROTL((e16^d1), 45); \
    b4 = ROTL((e22^d2), 61); \
    a5 = b0 ^ (~b1 & b2); \
    a6 = b1 ^ (~b2 & b3); \
    a7 = b2 ^ (~b3 & b4); \
    a8 = b3 ^ (~b4 & b0); \
    a9 = b4 ^ (~b0 & b1); \
    b0 = ROTL((e1^d1), 1); \
    b1 = ROTL((e7^d2), 6); \
    b2 = ROTL((e13^d3), 25); \
    b3 = ROTL((e19^d4), 8); \
    b4 = ROTL((e20^d0), 18); \
    a10 = b0 ^ (~b1 & b2); \
    a11 = b1 ^ (~b2 & b3); \
    a12 = b2 ^ (~b3 & b4); \
    a13 = b3 ^ (~b4 & b0); \
    a14 = b4 ^ (~b0 & b1); \
    b0 = ROTL((e4^d4), 27); \
    b1 = ROTL((e5^d0), 36); \
    b2 = ROTL((e11^d1), 10); \
    b3 = ROTL((e17^d2), 15); \
    b4 = ROTL((e23^d3), 56); \
    a15 = b0 ^ (~b1 & b2); \
    a16 = b1 ^ (~b2 & b3); \
    a17 = b2 ^ (~b3 & b4); \
    a18 = b3 ^ (~b4 & b0); \
    a19 = b4 ^ (~b0 & b1); \
    b0 = ROTL((e2^d2), 62); \
    b1 = ROTL((e8^d3), 55); \
    b2 = ROTL((e14^d4), 39); \
    b3 = ROTL((e15^d0), 41); \
    b4 = ROTL((e21^d1), 2); \
    a20 = b0 ^ (~b1 & b2); \
    a21 = b1 ^ (~b2 & b3); \
    a22 = b2 ^ (~b3 & b4); \
    a23 = b3 ^ (~b4 & b0); \
    a24 = b4 ^ (~b0 & b1); \
    a0 ^= Lane{static_cast<long long>(rc), 0}; 

#define ZQ_LANE(i) Lane a##i = Lane{static_cast<long long>(s[i]), 0}
#define ZQ_KECCAK_DECLARE(s)                                                                                  \
    ZQ_LANE(0); ZQ_LANE(1); ZQ_LANE(2); ZQ_LANE(3); ZQ_LANE(4); ZQ_LANE(5); ZQ_LANE(6); ZQ_LANE(7);         \
    ZQ_LANE(8); ZQ_LANE(9); ZQ_LANE(10); ZQ_LANE(11); ZQ_LANE(12); ZQ_LANE(13); ZQ_LANE(14); ZQ_LANE(15);   \
    ZQ_LANE(16); ZQ_LANE(17); ZQ_LANE(18); ZQ_LANE(19); ZQ_LANE(20); ZQ_LANE(21); ZQ_LANE(22); ZQ_LANE(23); \
    ZQ_LANE(24);                                                                                              \
    Lane e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21,  \
        e22, e23, e24;                                                                                        \
    Lane b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4

#define ZQ_KECCAK_ROUNDS()                             \
    for (int round = 0; round < 24; round += 2) {      \
        ZQ_KECCAK_ROUND_AE(kRoundConstants[round])     \
        ZQ_KECCAK_ROUND_EA(kRoundConstants[round + 1]) \
    }

#define ZQ_STORE(i) s[i] = static_cast<uint64_t>(a##i[0])
#define ZQ_KECCAK_STORE(s)                                                                                    \
    ZQ_STORE(0); ZQ_STORE(1); ZQ_STORE(2); ZQ_STORE(3); ZQ_STORE(4); ZQ_STORE(5); ZQ_STORE(6); ZQ_STORE(7); \
    ZQ_STORE(8); ZQ_STORE(9); ZQ_STORE(10); ZQ_STORE(11); ZQ_STORE(12); ZQ_STORE(13); ZQ_STORE(14);         \
    ZQ_STORE(15); ZQ_STORE(16); ZQ_STORE(17); ZQ_STORE(18); ZQ_STORE(19); ZQ_STORE(20); ZQ_STORE(21);       \
    ZQ_STORE(22); ZQ_STORE(23); ZQ_STORE(24)

}  // namespace

void PermuteAvx512(uint64_t s[25]) {
    ZQ_KECCAK_DECLARE(s);
    ZQ_KECCAK_ROUNDS()
    ZQ_KECCAK_STORE(s);
}

size_t AbsorbBlocksAvx512(uint64_t s[25], const uint8_t* p, size_t length, uint32_t rateBytes) {
    ZQ_KECCAK_DECLARE(s);
    size_t done = 0;
    for (; length - done >= rateBytes; done += rateBytes) {
        const uint8_t* q = p + done;
        a0 ^= Load(q), a1 ^= Load(q + 8), a2 ^= Load(q + 16), a3 ^= Load(q + 24), a4 ^= Load(q + 32);
        a5 ^= Load(q + 40), a6 ^= Load(q + 48), a7 ^= Load(q + 56), a8 ^= Load(q + 64);
        if (rateBytes >= 104) a9 ^= Load(q + 72), a10 ^= Load(q + 80), a11 ^= Load(q + 88), a12 ^= Load(q + 96);
        if (rateBytes >= 136) a13 ^= Load(q + 104), a14 ^= Load(q + 112), a15 ^= Load(q + 120), a16 ^= Load(q + 128);
        if (rateBytes >= 144) a17 ^= Load(q + 136);
        ZQ_KECCAK_ROUNDS()
    }
    ZQ_KECCAK_STORE(s);
    return done;
}

}  // namespace keccak
}  // namespace digest
}  // namespace zq
