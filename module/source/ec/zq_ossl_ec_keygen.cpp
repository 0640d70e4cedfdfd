// EC key generation from an explicit random source. No consistency test of
// the new pair is run; the public point is computed from the scalar.
#include "rsa/zq_ossl_bn_ex.h"
#include "zq_ossl_ec_ex.h"

int ZqEx_EC_KEY_generate_key(EC_KEY* key, RngInterface* rng) {
    if (key == nullptr || rng == nullptr) return 0;
    const EC_GROUP* group = EC_KEY_get0_group(key);
    const BIGNUM* order = group != nullptr ? EC_GROUP_get0_order(group) : nullptr;
    if (order == nullptr) return 0;
    BN_CTX* ctx = BN_CTX_secure_new();
    BIGNUM* d = BN_secure_new();
    EC_POINT* pub = EC_POINT_new(group);
    int ok = ctx != nullptr && d != nullptr && pub != nullptr;
    if (ok) BN_set_flags(d, BN_FLG_CONSTTIME);
    while (ok) {
        ok = ZQ_bn_rand_range(kZqRngStrong, d, order, rng);
        if (ok && !BN_is_zero(d)) break;
    }
    ok = ok && EC_POINT_mul(group, pub, d, nullptr, nullptr, ctx) == 1 && EC_KEY_set_private_key(key, d) == 1 &&
         EC_KEY_set_public_key(key, pub) == 1;
    EC_POINT_free(pub);
    BN_clear_free(d);
    BN_CTX_free(ctx);
    return ok;
}
