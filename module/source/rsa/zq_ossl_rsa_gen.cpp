// RSA key derivation (the classic procedure, every random byte from the
// caller's RngInterface). No pairwise consistency test is run, and neither
// the distance between p and q nor the size of d is examined. Every big
// number that held a secret is wiped when it is released.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "zq_ossl_rsa_gen.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "zq_ossl_bn_ex.h"

namespace {

enum { kN, kE, kD, kP, kQ, kDmp1, kDmq1, kIqmp, kParts };

// 1 when gcd(prime - 1, e) = 1.
int CoprimeToE(const BIGNUM* prime, const BIGNUM* e, BIGNUM* scratch, BIGNUM* gcd, BN_CTX* ctx, int* coprime) {
    if (!BN_sub(scratch, prime, BN_value_one()) || !BN_gcd(gcd, scratch, e, ctx)) return 0;
    *coprime = BN_is_one(gcd);
    return 1;
}

int Derive(BIGNUM* const* part, int bits, const BIGNUM* e, RngInterface* rng, BN_CTX* ctx) {
    BIGNUM* const n = part[kN];
    BIGNUM* const d = part[kD];
    BIGNUM* p = part[kP];
    BIGNUM* q = part[kQ];
    BIGNUM* r0 = BN_CTX_get(ctx);
    BIGNUM* r1 = BN_CTX_get(ctx);
    BIGNUM* r2 = BN_CTX_get(ctx);
    if (r2 == nullptr || !BN_copy(part[kE], e)) return 0;

    const int bitsp = (bits + 1) / 2;
    const int bitsq = bits - bitsp;
    for (int coprime = 0; !coprime;) {
        if (!ZQ_BN_generate_prime(p, bitsp, ctx, rng) || !CoprimeToE(p, e, r2, r1, ctx, &coprime)) return 0;
    }
    for (int coprime = 0; !coprime;) {
        // Tiny sizes can keep producing p itself: three equal draws end it.
        int draws = 0;
        do {
            if (!ZQ_BN_generate_prime(q, bitsq, ctx, rng)) return 0;
            ++draws;
        } while (BN_cmp(p, q) == 0 && draws < 3);
        if (BN_cmp(p, q) == 0) return 0;
        if (!CoprimeToE(q, e, r2, r1, ctx, &coprime)) return 0;
    }
    if (BN_cmp(p, q) < 0) {
        BN_swap(p, q);
    }

    if (!BN_mul(n, p, q, ctx)) return 0;
    // r1 = p - 1, r2 = q - 1, r0 = (p - 1)(q - 1)
    if (!BN_sub(r1, p, BN_value_one()) || !BN_sub(r2, q, BN_value_one()) || !BN_mul(r0, r1, r2, ctx)) return 0;
    BN_set_flags(r0, BN_FLG_CONSTTIME);
    if (BN_mod_inverse(d, e, r0, ctx) == nullptr) return 0;
    BN_set_flags(d, BN_FLG_CONSTTIME);
    if (!BN_mod(part[kDmp1], d, r1, ctx) || !BN_mod(part[kDmq1], d, r2, ctx)) return 0;
    BN_set_flags(p, BN_FLG_CONSTTIME);
    return BN_mod_inverse(part[kIqmp], q, p, ctx) != nullptr;
}

}  // namespace

int ZQ_RSA_generate_key(RSA* rsa, int bits, const BIGNUM* e, RngInterface* rng) {
    if (rsa == nullptr || e == nullptr || bits < 0) return 0;
    BIGNUM* part[kParts] = {};
    BN_CTX* ctx = BN_CTX_new();
    int ok = ctx != nullptr;
    for (int i = 0; ok && i < kParts; ++i) {
        part[i] = BN_new();
        ok = part[i] != nullptr;
    }
    if (ok) {
        BN_CTX_start(ctx);
        ok = Derive(part, bits, e, rng, ctx);
        BN_CTX_end(ctx);
    }
    // The key takes each group over; set0 refuses only missing arguments.
    if (ok && RSA_set0_key(rsa, part[kN], part[kE], part[kD])) {
        part[kN] = part[kE] = part[kD] = nullptr;
    } else {
        ok = 0;
    }
    if (ok && RSA_set0_factors(rsa, part[kP], part[kQ])) {
        part[kP] = part[kQ] = nullptr;
    } else {
        ok = 0;
    }
    if (ok && RSA_set0_crt_params(rsa, part[kDmp1], part[kDmq1], part[kIqmp])) {
        part[kDmp1] = part[kDmq1] = part[kIqmp] = nullptr;
    } else {
        ok = 0;
    }
    for (BIGNUM* b : part) BN_clear_free(b);
    BN_CTX_free(ctx);
    return ok;
}
