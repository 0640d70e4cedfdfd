// The module's own big-number random routines, next to OpenSSL's: random
// numbers of a bit length and in a range, prime generation with a residue
// sieve, and the Miller-Rabin probable-prime test. Unlike OpenSSL's they take
// their random bytes from an explicit RngInterface (through ZQ_rng_draw), never
// from a process-wide generator. Strong draws use the record's Bytes, pseudo
// draws its PseudoBytes.
//
// ZQ_bnrand, ZQ_bn_rand_range and ZQ_BN_generate_prime return 1 on success and
// 0 on failure; ZQ_BN_is_prime_fasttest returns 1 (probable prime), 0
// (composite) or -1 (a draw or a computation failed).
#pragma once

#include <openssl/bn.h>

#include "rng/zq_rng_interface.h"

// Top rules of ZQ_bnrand (OpenSSL's values): no bit forced, bit b-1 set, bits
// b-1 and b-2 set. Bottom rules: any, odd (bit 0 set).
constexpr int ZQ_BN_RAND_TOP_ANY = -1;
constexpr int ZQ_BN_RAND_TOP_ONE = 0;
constexpr int ZQ_BN_RAND_TOP_TWO = 1;
constexpr int ZQ_BN_RAND_BOTTOM_ANY = 0;
constexpr int ZQ_BN_RAND_BOTTOM_ODD = 1;

// A random number of `bits` bits: ceil(bits / 8) bytes drawn in one draw, the
// top rule applied, every bit above bits - 1 cleared, the bottom rule applied,
// read big-endian. bits 0 gives zero without a draw.
int ZQ_bnrand(ZqRngDrawKind kind, BIGNUM* rnd, int bits, int top, int bottom, RngInterface* rng);

// A random number in [0, range): range must be positive and must not be r.
// At most 100 draws.
int ZQ_bn_rand_range(ZqRngDrawKind kind, BIGNUM* r, const BIGNUM* range, RngInterface* rng);

// Miller-Rabin rounds for a candidate of `bits` bits.
int ZQ_BN_prime_checks_for_size(int bits);

// Probable-prime test of `a` with `checks` rounds (0: by the size of a);
// trial division by the odd small primes first when asked. Witnesses are
// pseudo draws in [1, a - 1]. The context is the caller's.
int ZQ_BN_is_prime_fasttest(const BIGNUM* a, int checks, BN_CTX* ctx, int doTrialDivision, RngInterface* rng);

// A probable prime of `bits` bits with its two top bits set: sieved candidates
// (strong draws) until one passes the test.
int ZQ_BN_generate_prime(BIGNUM* ret, int bits, BN_CTX* ctx, RngInterface* rng);
