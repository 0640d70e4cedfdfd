/*
 * Finds a number whose Kronecker symbol modulo p is -1 by testing candidates in turn. The fixed
 * ones need no generator; the source creates one on its first draw and reuses it for later draws.
 * Its destructor releases the generator on every return path.
 */
#include "zq_ossl_ec_nonresidue.h"

#include "rng/zq_drbg_pseudo_rng.h"
#include "rsa/zq_ossl_bn_ex.h"
#include "zq_wipe.h"

namespace zq {
namespace ec {

namespace {

constexpr int kDeterministicCandidates = 20;  // 2 to 21
constexpr int kCandidates = 80;

// The pseudo-random source of the search: empty until the deterministic
// candidates are used up, then one internal generator, released on leaving.
class CandidateSource {
public:
    // Clears the context pointer, which Draw and the destructor read as no generator yet.
    CandidateSource() { ZQ_wipe(&rng_, sizeof rng_); }
    ~CandidateSource() {
        if (rng_.context != nullptr && rng_.Cleanup != nullptr) rng_.Cleanup(&rng_);
    }
    CandidateSource(const CandidateSource&) = delete;
    CandidateSource& operator=(const CandidateSource&) = delete;

    int Draw(BIGNUM* z, int bits) {
        if (rng_.context == nullptr && ZQ_drbg_pseudo_rng_new(&rng_) != 1) return 0;
        return ZQ_bnrand(kZqRngPseudo, z, bits, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, &rng_);
    }

private:
    RngInterface rng_;
};

}  // namespace

int FindNonResidue(BIGNUM* z, const BIGNUM* p, BN_CTX* ctx) {
    CandidateSource source;
    const int bits = BN_num_bits(p);
    for (int i = 0; i < kCandidates; ++i) {
        if (i < kDeterministicCandidates) {
            if (!BN_set_word(z, static_cast<BN_ULONG>(i + 2))) return 0;
        } else {
            if (!source.Draw(z, bits) || !BN_nnmod(z, z, p, ctx)) return 0;
        }
        // BN_kronecker returns -2 on error, while 0 or 1 moves on to the next candidate. For p =
        // 17, 2 is passed over (6^2 = 36 = 2) and 3 is taken.
        const int k = BN_kronecker(z, p, ctx);
        if (k < -1) return 0;
        if (k == -1) return 1;
    }
    return 0;
}

}  // namespace ec
}  // namespace zq
