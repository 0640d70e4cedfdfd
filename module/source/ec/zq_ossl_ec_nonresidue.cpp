#include "zq_ossl_ec_nonresidue.h"

namespace zq {
namespace ec {

namespace {

constexpr int kDeterministicCandidates = 20;  // 2 to 21
constexpr int kCandidates = 80;

}  // namespace

int FindNonResidue(BIGNUM* z, const BIGNUM* p, BN_CTX* ctx) {
    for (int i = 0; i < kDeterministicCandidates; ++i) {
        if (!BN_set_word(z, static_cast<BN_ULONG>(i + 2))) return 0;
        const int k = BN_kronecker(z, p, ctx);
        if (k < -1) return 0;
        if (k == -1) return 1;
    }
    (void)kCandidates;
    return 0;
}

}  // namespace ec
}  // namespace zq
