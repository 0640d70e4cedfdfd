// Big-number random numbers and primes drawn from an explicit RngInterface.
// The classic OpenSSL procedures (bnrand, bn_rand_range, probable_prime with
// its residue sieve, Miller-Rabin), with every random byte taken through
// ZQ_rng_draw. Candidate residues and draw buffers are wiped before they are
// released: the residues of a prime modulo the small primes determine it.
#include "zq_ossl_bn_ex.h"

#include <openssl/crypto.h>

#include <cstdint>

#include "zq_wipe.h"

namespace {

// The first 2048 primes, 2 to 17863; the sieve uses the odd ones.
constexpr int kPrimeCount = 2048;

struct PrimeTable {
    uint16_t p[kPrimeCount];
};

constexpr PrimeTable MakePrimeTable() {
    PrimeTable t{};
    int n = 0;
    for (uint32_t c = 2; n < kPrimeCount; ++c) {
        bool prime = true;
        for (int i = 0; i < n && static_cast<uint32_t>(t.p[i]) * t.p[i] <= c; ++i) {
            if (c % t.p[i] == 0) {
                prime = false;
                break;
            }
        }
        if (prime) t.p[n++] = static_cast<uint16_t>(c);
    }
    return t;
}

constexpr PrimeTable kPrimes = MakePrimeTable();
static_assert(kPrimes.p[0] == 2 && kPrimes.p[1] == 3 && kPrimes.p[kPrimeCount - 1] == 17863, "small primes");

// The delta search stops where x + delta could leave 64 bits.
constexpr uint64_t kMaxDelta = UINT64_MAX - 17863u;

bool BitSet(const BIGNUM* a, int n) { return n >= 0 && BN_is_bit_set(a, n) != 0; }

// rnd += delta for a 64-bit delta (BN_ULONG is 32 bits on i386).
int AddDelta(BIGNUM* rnd, uint64_t delta) {
    if (delta <= static_cast<uint64_t>(static_cast<BN_ULONG>(-1))) {
        return BN_add_word(rnd, static_cast<BN_ULONG>(delta));
    }
    unsigned char be[8];
    for (int i = 0; i < 8; ++i) be[i] = static_cast<unsigned char>(delta >> (56 - 8 * i));
    BIGNUM* d = BN_bin2bn(be, 8, nullptr);
    const int ok = d != nullptr && BN_add(rnd, rnd, d);
    BN_clear_free(d);
    return ok;
}

// probable_prime: a strong random x of `bits` bits, two top bits and bit 0
// set, moved up by the smallest even delta for which no odd small prime
// divides x + delta or x + delta - 1. The residues are kept so that each
// further delta costs one addition and one reduction per prime.
int ProbablePrime(BIGNUM* rnd, int bits, RngInterface* rng, uint16_t* mods) {
    for (;;) {
        if (!ZQ_bnrand(kZqRngStrong, rnd, bits, ZQ_BN_RAND_TOP_TWO, ZQ_BN_RAND_BOTTOM_ODD, rng)) return 0;
        for (int i = 1; i < kPrimeCount; ++i) {
            const BN_ULONG m = BN_mod_word(rnd, kPrimes.p[i]);
            if (m == static_cast<BN_ULONG>(-1)) return 0;
            mods[i] = static_cast<uint16_t>(m);
        }
        uint64_t delta = 0;
        bool redraw = false;
        for (int i = 1; i < kPrimeCount;) {
            if ((mods[i] + delta) % kPrimes.p[i] <= 1) {
                delta += 2;
                if (delta > kMaxDelta) {
                    redraw = true;
                    break;
                }
                i = 1;
                continue;
            }
            ++i;
        }
        if (redraw) continue;
        return delta == 0 ? 1 : AddDelta(rnd, delta);
    }
}

// One Miller-Rabin round: 0 when w witnesses nothing, 1 when it proves a
// composite, -1 on a failed computation. w = w^a1Odd mod a, then up to s - 1
// squarings looking for a - 1.
int Witness(BIGNUM* w, const BIGNUM* a, const BIGNUM* a1, const BIGNUM* a1Odd, int s, BN_CTX* ctx,
            BN_MONT_CTX* mont) {
    if (!BN_mod_exp_mont(w, w, a1Odd, a, ctx, mont)) return -1;
    if (BN_is_one(w)) return 0;
    if (BN_cmp(w, a1) == 0) return 0;
    while (--s) {
        if (!BN_mod_mul(w, w, w, a, ctx)) return -1;
        if (BN_is_one(w)) return 1;
        if (BN_cmp(w, a1) == 0) return 0;
    }
    return 1;
}

}  // namespace

int ZQ_bnrand(ZqRngDrawKind kind, BIGNUM* rnd, int bits, int top, int bottom, RngInterface* rng) {
    if (rnd == nullptr || bits < 0) return 0;
    if (bits == 0) {
        BN_zero(rnd);
        return 1;
    }
    const int bytes = (bits + 7) / 8;
    const int bit = (bits - 1) % 8;  // position of bit bits - 1 in the first byte
    unsigned char* buf = static_cast<unsigned char*>(OPENSSL_malloc(static_cast<size_t>(bytes)));
    if (buf == nullptr) return 0;
    int ok = 0;
    if (ZQ_rng_draw(rng, kind, buf, bytes)) {
        if (top == ZQ_BN_RAND_TOP_TWO && bits > 1) {
            if (bit == 0) {
                buf[0] = static_cast<unsigned char>(buf[0] | 1);
                buf[1] = static_cast<unsigned char>(buf[1] | 0x80);
            } else {
                buf[0] = static_cast<unsigned char>(buf[0] | (3 << (bit - 1)));
            }
        } else if (top != ZQ_BN_RAND_TOP_ANY) {
            buf[0] = static_cast<unsigned char>(buf[0] | (1 << bit));
        }
        buf[0] = static_cast<unsigned char>(buf[0] & (0xFF >> (7 - bit)));
        if (bottom == ZQ_BN_RAND_BOTTOM_ODD) buf[bytes - 1] = static_cast<unsigned char>(buf[bytes - 1] | 1);
        ok = BN_bin2bn(buf, bytes, rnd) != nullptr;
    }
    ZQ_wipe(buf, static_cast<size_t>(bytes));
    OPENSSL_free(buf);
    return ok;
}

int ZQ_bn_rand_range(ZqRngDrawKind kind, BIGNUM* r, const BIGNUM* range, RngInterface* rng) {
    if (r == nullptr || range == nullptr || r == range || BN_is_negative(range) || BN_is_zero(range)) return 0;
    const int n = BN_num_bits(range);
    if (n == 1) {
        BN_zero(r);
        return 1;
    }
    // range = 100..._2: draws of n + 1 bits, reduced by up to two subtractions,
    // accept far more often than draws of n bits would.
    const bool nearPowerOfTwo = !BitSet(range, n - 2) && !BitSet(range, n - 3);
    for (int draw = 0; draw < 100; ++draw) {
        if (nearPowerOfTwo) {
            if (!ZQ_bnrand(kind, r, n + 1, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, rng)) return 0;
            for (int k = 0; k < 2 && BN_cmp(r, range) >= 0; ++k) {
                if (!BN_sub(r, r, range)) return 0;
            }
        } else {
            if (!ZQ_bnrand(kind, r, n, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, rng)) return 0;
        }
        if (BN_cmp(r, range) < 0) return 1;
    }
    return 0;
}

int ZQ_BN_prime_checks_for_size(int bits) {
    return bits >= 3747 ? 3 : bits >= 1345 ? 4 : bits >= 476 ? 5 : bits >= 400 ? 6 : bits >= 347 ? 7 : bits >= 308 ? 8
         : bits >= 55   ? 27
                        : 34;
}

int ZQ_BN_is_prime_fasttest(const BIGNUM* a, int checks, BN_CTX* ctx, int doTrialDivision, RngInterface* rng) {
    if (a == nullptr || ctx == nullptr) return -1;
    if (BN_cmp(a, BN_value_one()) <= 0) return 0;
    if (checks == 0) checks = ZQ_BN_prime_checks_for_size(BN_num_bits(a));
    if (!BN_is_odd(a)) return BN_is_word(a, 2) ? 1 : 0;
    if (doTrialDivision) {
        for (int i = 1; i < kPrimeCount; ++i) {
            const BN_ULONG m = BN_mod_word(a, kPrimes.p[i]);
            if (m == static_cast<BN_ULONG>(-1)) return -1;
            // A small prime itself is prime, not composite.
            if (m == 0) return BN_is_word(a, kPrimes.p[i]) ? 1 : 0;
        }
    }
    int result = -1;
    BN_MONT_CTX* mont = nullptr;
    BN_CTX_start(ctx);
    BIGNUM* a1 = BN_CTX_get(ctx);
    BIGNUM* a1Odd = BN_CTX_get(ctx);
    BIGNUM* w = BN_CTX_get(ctx);
    if (w == nullptr || !BN_copy(a1, a) || !BN_sub_word(a1, 1)) goto done;
    if (BN_is_zero(a1)) {
        result = 0;
        goto done;
    }
    {
        // a1 = a1Odd * 2^s; a is odd, so s >= 1.
        int s = 1;
        while (!BN_is_bit_set(a1, s)) ++s;
        if (!BN_rshift(a1Odd, a1, s)) goto done;
        mont = BN_MONT_CTX_new();
        if (mont == nullptr || !BN_MONT_CTX_set(mont, a, ctx)) goto done;
        for (int round = 0; round < checks; ++round) {
            // w in [1, a - 1]
            if (!ZQ_bn_rand_range(kZqRngPseudo, w, a1, rng) || !BN_add_word(w, 1)) goto done;
            const int j = Witness(w, a, a1, a1Odd, s, ctx, mont);
            if (j == -1) goto done;
            if (j == 1) {
                result = 0;
                goto done;
            }
        }
        result = 1;
    }
done:
    BN_MONT_CTX_free(mont);
    BN_CTX_end(ctx);
    return result;
}

int ZQ_BN_generate_prime(BIGNUM* ret, int bits, BN_CTX* ctx, RngInterface* rng) {
    if (ret == nullptr || ctx == nullptr) return 0;
    const int checks = ZQ_BN_prime_checks_for_size(bits);
    uint16_t mods[kPrimeCount];
    int ok = 0;
    for (;;) {
        if (!ProbablePrime(ret, bits, rng, mods)) break;
        const int prime = ZQ_BN_is_prime_fasttest(ret, checks, ctx, 0, rng);
        if (prime == -1) break;
        if (prime == 1) {
            ok = 1;
            break;
        }
    }
    ZQ_wipe(mods, sizeof mods);
    return ok;
}
