// Keccak-f[1600] for processors with AVX-512F and AVX-512VL: the same lane by
// lane rounds as zq_keccak.cpp (zq_keccak_rounds.h), each lane in the low
// half of an xmm register.
// There are 32 of those, the rotations take three operands (vprolq), and chi
// and the five-way theta sums fold into single ternary-logic instructions, so
// the rounds need fewer instructions and far fewer spills than in the general
// registers. Built with -mavx512f -mavx512vl; called only when the processor
// has both (zq_cpu_features.h).
#include <immintrin.h>

#include <cstring>

#include "zq_keccak.h"
#include "zq_keccak_rounds.h"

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

// Plain chi, which compiles to one ternary-logic instruction per lane.
#define ZQ_KECCAK_CHI(n, x, y, z) x ^ (~y & z)
#define ZQ_KECCAK_IOTA(lane, rc) lane ^= Lane{static_cast<long long>(rc), 0};

#define ZQ_LANE(i) Lane a##i = Lane{static_cast<long long>(s[i]), 0}
#define ZQ_KECCAK_DECLARE(s)                                                                                  \
    ZQ_LANE(0); ZQ_LANE(1); ZQ_LANE(2); ZQ_LANE(3); ZQ_LANE(4); ZQ_LANE(5); ZQ_LANE(6); ZQ_LANE(7);         \
    ZQ_LANE(8); ZQ_LANE(9); ZQ_LANE(10); ZQ_LANE(11); ZQ_LANE(12); ZQ_LANE(13); ZQ_LANE(14); ZQ_LANE(15);   \
    ZQ_LANE(16); ZQ_LANE(17); ZQ_LANE(18); ZQ_LANE(19); ZQ_LANE(20); ZQ_LANE(21); ZQ_LANE(22); ZQ_LANE(23); \
    ZQ_LANE(24);                                                                                              \
    Lane e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17, e18, e19, e20, e21,  \
        e22, e23, e24;                                                                                        \
    Lane b0, b1, b2, b3, b4, c0, c1, c2, c3, c4, d0, d1, d2, d3, d4

#define ZQ_STORE(i) s[i] = static_cast<uint64_t>(a##i[0])
#define ZQ_KECCAK_STORE(s)                                                                                    \
    ZQ_STORE(0); ZQ_STORE(1); ZQ_STORE(2); ZQ_STORE(3); ZQ_STORE(4); ZQ_STORE(5); ZQ_STORE(6); ZQ_STORE(7); \
    ZQ_STORE(8); ZQ_STORE(9); ZQ_STORE(10); ZQ_STORE(11); ZQ_STORE(12); ZQ_STORE(13); ZQ_STORE(14);         \
    ZQ_STORE(15); ZQ_STORE(16); ZQ_STORE(17); ZQ_STORE(18); ZQ_STORE(19); ZQ_STORE(20); ZQ_STORE(21);       \
    ZQ_STORE(22); ZQ_STORE(23); ZQ_STORE(24)

}  // namespace

ZQ_KECCAK_DEFINE_FORM(Avx512, Load)

}  // namespace keccak
}  // namespace digest
}  // namespace zq
