// The round body of Keccak-f[1600] (FIPS 202, 3.2: theta, rho, pi, chi,
// iota), lane by lane, shared by the two forms (zq_keccak.cpp on general
// registers, zq_keccak_avx512.cpp on vector registers). Each round reads one
// set of 25 lane variables and writes the other, so a pair of rounds ends
// where it began and no lane is copied.
//
// The including unit provides, before using the macros:
//   ZQ_KECCAK_DECLARE(s), ZQ_KECCAK_STORE(s)   the state into lanes and back
//   ROTL(v, n)                  rotate a lane left by n (an immediate)
//   ZQ_KECCAK_CHI(n, x, y, z)   output lane n of chi from x, y, z, which are
//                               B[n], B[n + 1], B[n + 2] within n's row; the
//                               general-register form keeps six lanes
//                               complemented and so has a form per lane
//   ZQ_KECCAK_IOTA(lane, rc)    XOR the round constant into lane 0
#pragma once

// One round from lanes A0..A24 into E0..E24 with round constant rc.
#define ZQ_KECCAK_ROUND(A, E, rc)          \
    c0 = A##0^A##5^A##10^A##15^A##20;      \
    c1 = A##1^A##6^A##11^A##16^A##21;      \
    c2 = A##2^A##7^A##12^A##17^A##22;      \
    c3 = A##3^A##8^A##13^A##18^A##23;      \
    c4 = A##4^A##9^A##14^A##19^A##24;      \
    d0 = c4 ^ ROTL(c1, 1);                 \
    d1 = c0 ^ ROTL(c2, 1);                 \
    d2 = c1 ^ ROTL(c3, 1);                 \
    d3 = c2 ^ ROTL(c4, 1);                 \
    d4 = c3 ^ ROTL(c0, 1);                 \
    b0 = (A##0^d0);                        \
    b1 = ROTL((A##6^d1), 44);              \
    b2 = ROTL((A##12^d2), 43);             \
    b3 = ROTL((A##18^d3), 21);             \
    b4 = ROTL((A##24^d4), 14);             \
    E##0 = ZQ_KECCAK_CHI(0, b0, b1, b2);   \
    E##1 = ZQ_KECCAK_CHI(1, b1, b2, b3);   \
    E##2 = ZQ_KECCAK_CHI(2, b2, b3, b4);   \
    E##3 = ZQ_KECCAK_CHI(3, b3, b4, b0);   \
    E##4 = ZQ_KECCAK_CHI(4, b4, b0, b1);   \
    b0 = ROTL((A##3^d3), 28);              \
    b1 = ROTL((A##9^d4), 20);              \
    b2 = ROTL((A##10^d0), 3);              \
    b3 = ROTL((A##16^d1), 45);             \
    b4 = ROTL((A##22^d2), 61);             \
    E##5 = ZQ_KECCAK_CHI(5, b0, b1, b2);   \
    E##6 = ZQ_KECCAK_CHI(6, b1, b2, b3);   \
    E##7 = ZQ_KECCAK_CHI(7, b2, b3, b4);   \
    E##8 = ZQ_KECCAK_CHI(8, b3, b4, b0);   \
    E##9 = ZQ_KECCAK_CHI(9, b4, b0, b1);   \
    b0 = ROTL((A##1^d1), 1);               \
    b1 = ROTL((A##7^d2), 6);               \
    b2 = ROTL((A##13^d3), 25);             \
    b3 = ROTL((A##19^d4), 8);              \
    b4 = ROTL((A##20^d0), 18);             \
    E##10 = ZQ_KECCAK_CHI(10, b0, b1, b2); \
    E##11 = ZQ_KECCAK_CHI(11, b1, b2, b3); \
    E##12 = ZQ_KECCAK_CHI(12, b2, b3, b4); \
    E##13 = ZQ_KECCAK_CHI(13, b3, b4, b0); \
    E##14 = ZQ_KECCAK_CHI(14, b4, b0, b1); \
    b0 = ROTL((A##4^d4), 27);              \
    b1 = ROTL((A##5^d0), 36);              \
    b2 = ROTL((A##11^d1), 10);             \
    b3 = ROTL((A##17^d2), 15);             \
    b4 = ROTL((A##23^d3), 56);             \
    E##15 = ZQ_KECCAK_CHI(15, b0, b1, b2); \
    E##16 = ZQ_KECCAK_CHI(16, b1, b2, b3); \
    E##17 = ZQ_KECCAK_CHI(17, b2, b3, b4); \
    E##18 = ZQ_KECCAK_CHI(18, b3, b4, b0); \
    E##19 = ZQ_KECCAK_CHI(19, b4, b0, b1); \
    b0 = ROTL((A##2^d2), 62);              \
    b1 = ROTL((A##8^d3), 55);              \
    b2 = ROTL((A##14^d4), 39);             \
    b3 = ROTL((A##15^d0), 41);             \
    b4 = ROTL((A##21^d1), 2);              \
    E##20 = ZQ_KECCAK_CHI(20, b0, b1, b2); \
    E##21 = ZQ_KECCAK_CHI(21, b1, b2, b3); \
    E##22 = ZQ_KECCAK_CHI(22, b2, b3, b4); \
    E##23 = ZQ_KECCAK_CHI(23, b3, b4, b0); \
    E##24 = ZQ_KECCAK_CHI(24, b4, b0, b1); \
    ZQ_KECCAK_IOTA(E##0, rc)

// All 24 rounds, two per pass, from the lanes a0..a24 back into them (through
// e0..e24), with the round constants of zq_keccak.h.
#define ZQ_KECCAK_ROUNDS()                                \
    for (int round = 0; round < 24; round += 2) {         \
        ZQ_KECCAK_ROUND(a, e, kRoundConstants[round])     \
        ZQ_KECCAK_ROUND(e, a, kRoundConstants[round + 1]) \
    }

// Absorbs the whole blocks of rateBytes (one of the four SHA-3 rates) at p
// into the lanes a0..a24, counting the bytes taken in `done`; LOAD(q) reads
// the lane at q. XOR into a complemented lane is the complement of the XOR,
// so the general-register form needs no fix-up here.
#define ZQ_KECCAK_ABSORB_BLOCKS(LOAD)                                                                 \
    for (; length - done >= rateBytes; done += rateBytes) {                                           \
        const uint8_t* q = p + done;                                                                  \
        a0 ^= LOAD(q), a1 ^= LOAD(q + 8), a2 ^= LOAD(q + 16), a3 ^= LOAD(q + 24), a4 ^= LOAD(q + 32); \
        a5 ^= LOAD(q + 40), a6 ^= LOAD(q + 48), a7 ^= LOAD(q + 56), a8 ^= LOAD(q + 64);               \
        if (rateBytes >= 104) {                                                                       \
            a9 ^= LOAD(q + 72), a10 ^= LOAD(q + 80), a11 ^= LOAD(q + 88), a12 ^= LOAD(q + 96);        \
        }                                                                                             \
        if (rateBytes >= 136) {                                                                       \
            a13 ^= LOAD(q + 104), a14 ^= LOAD(q + 112), a15 ^= LOAD(q + 120), a16 ^= LOAD(q + 128);   \
        }                                                                                             \
        if (rateBytes >= 144) a17 ^= LOAD(q + 136);                                                   \
        ZQ_KECCAK_ROUNDS()                                                                            \
    }

// The two entry points of a form (zq_keccak.h): PermuteFORM and
// AbsorbBlocksFORM, with the unit's ZQ_KECCAK_DECLARE(s), which loads the
// state into a0..a24 and declares the other variables, and ZQ_KECCAK_STORE(s).
#define ZQ_KECCAK_DEFINE_FORM(FORM, LOAD)                                                        \
void Permute##FORM(uint64_t s[25]) {                                                             \
    ZQ_KECCAK_DECLARE(s);                                                                        \
    ZQ_KECCAK_ROUNDS()                                                                           \
    ZQ_KECCAK_STORE(s);                                                                          \
}                                                                                                \
size_t AbsorbBlocks##FORM(uint64_t s[25], const uint8_t* p, size_t length, uint32_t rateBytes) { \
    ZQ_KECCAK_DECLARE(s);                                                                        \
    size_t done = 0;                                                                             \
    ZQ_KECCAK_ABSORB_BLOCKS(LOAD)                                                                \
    ZQ_KECCAK_STORE(s);                                                                          \
    return done;                                                                                 \
}
