// RSA encryption with the module's own encoders: PKCS#1 v1.5 block type 2
// (RFC 8017 7.2.1) and RSAES-OAEP with SHA-1 (RFC 8017 7.1.1), each on the
// caller's random bytes, then m^e mod n with the default key method's
// modular exponentiation, on the key's Montgomery values when it has them.
// SHA-1 and MGF1 go through the digest layer on a stack state area. Nothing
// secret is involved but the message; the encoded block is wiped after use.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_ossl_rsa_ex.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <cstring>

#include "digest/zq_ossl_utl_md.h"
#include "zq_wipe.h"

namespace {

constexpr uint32_t kSha1Length = 20;
constexpr int kSha1Type = 64;
constexpr int kMaxModulusBits = 16384;
constexpr int kSmallModulusBits = 3072;
constexpr int kSmallExponentBits = 64;
// Blocks up to this size (every key the loader takes) are encoded on the stack.
constexpr uint32_t kStackBlock = 64;

// lHash of RFC 8017 7.1.1 step 2a: SHA-1 of the empty label.
constexpr uint8_t kSha1OfEmpty[kSha1Length] = {0xda, 0x39, 0xa3, 0xee, 0x5e, 0x6b, 0x4b, 0x0d, 0x32, 0x55,
                                               0xbf, 0xef, 0x95, 0x60, 0x18, 0x90, 0xaf, 0xd8, 0x07, 0x09};

// dst[0..length) ^= MGF1-SHA-1(seed, length) (RFC 8017 B.2.1).
int Mgf1XorSha1(uint8_t* dst, uint32_t length, const uint8_t* seed, uint32_t seedLength) {
    const ZQ_MD* md = ZQ_get_digestbytype(kSha1Type);
    if (md == nullptr || md->ctx_size > 128) return 0;
    alignas(16) uint8_t area[128];
    ZQ_MD_CTX ctx;
    ZQ_md_ctx_init(&ctx);
    ZQ_md_ctx_bind(md, &ctx, area);
    uint8_t digest[kSha1Length];
    int ok = 1;
    for (uint32_t done = 0, counter = 0; ok && done < length; ++counter) {
        const uint8_t c[4] = {static_cast<uint8_t>(counter >> 24), static_cast<uint8_t>(counter >> 16),
                              static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter)};
        ok = ZQ_digestinit(&ctx, md) && ZQ_digestupdate(&ctx, seed, seedLength) && ZQ_digestupdate(&ctx, c, 4) &&
             ZQ_digestfinal(&ctx, digest, nullptr);
        const uint32_t take = length - done < kSha1Length ? length - done : kSha1Length;
        for (uint32_t i = 0; ok && i < take; ++i) dst[done + i] ^= digest[i];
        done += take;
    }
    ZQ_md_ctx_release(&ctx);
    ZQ_wipe(digest, sizeof digest);
    return ok;
}

}  // namespace

int ZqEx_RSA_padding_add_PKCS1_type_2(uint8_t* em, uint32_t k, const uint8_t* from, uint32_t flen,
                                      const uint8_t* random, uint32_t rlen) {
    if (k < 11 || flen > k - 11 || rlen != k - flen - 3) return 0;
    if (rlen != 0 && random == nullptr) return 0;
    em[0] = 0x00;
    em[1] = 0x02;
    // The padding string must hold no zero byte: the caller's zeros become 01.
    for (uint32_t i = 0; i < rlen; ++i) em[2 + i] = random[i] == 0 ? 0x01 : random[i];
    em[2 + rlen] = 0x00;
    if (flen != 0) std::memcpy(em + 3 + rlen, from, flen);
    return 1;
}

int ZqEx_RSA_padding_add_PKCS1_OAEP(uint8_t* em, uint32_t k, const uint8_t* from, uint32_t flen,
                                    const uint8_t* seed, uint32_t seedLength) {
    if (seed == nullptr || seedLength != kSha1Length) return 0;
    if (k < 2 * kSha1Length + 2 || flen > k - 2 * kSha1Length - 2 || k - 1 <= 2 * kSha1Length) return 0;
    uint8_t* maskedSeed = em + 1;
    uint8_t* db = em + 1 + kSha1Length;
    const uint32_t dbLength = k - kSha1Length - 1;
    // DB = lHash || PS (zeros) || 01 || M.
    std::memset(em, 0, k);
    std::memcpy(db, kSha1OfEmpty, kSha1Length);
    db[dbLength - flen - 1] = 0x01;
    if (flen != 0) std::memcpy(db + dbLength - flen, from, flen);
    std::memcpy(maskedSeed, seed, kSha1Length);
    if (!Mgf1XorSha1(db, dbLength, maskedSeed, kSha1Length)) return 0;      // maskedDB
    if (!Mgf1XorSha1(maskedSeed, kSha1Length, db, dbLength)) return 0;      // maskedSeed
    return 1;
}

int ZqEx_RSA_public_encrypt(const BIGNUM* n, const BIGNUM* e, BN_MONT_CTX* mont, int padding, const uint8_t* from,
                            uint32_t flen, const uint8_t* random, uint32_t rlen, uint8_t* to) {
    if (n == nullptr || e == nullptr) return 0;
    const int bits = BN_num_bits(n);
    if (bits > kMaxModulusBits || BN_ucmp(n, e) <= 0) return 0;
    if (bits > kSmallModulusBits && BN_num_bits(e) > kSmallExponentBits) return 0;
    const uint32_t k = static_cast<uint32_t>(BN_num_bytes(n));
    if (k == 0) return 0;

    uint8_t stackEm[kStackBlock];
    uint8_t* em = k <= kStackBlock ? stackEm : static_cast<uint8_t*>(OPENSSL_malloc(k));
    BN_CTX* ctx = BN_CTX_new();
    int ok = 0;
    if (em != nullptr && ctx != nullptr) {
        BN_CTX_start(ctx);
        BIGNUM* m = BN_CTX_get(ctx);
        BIGNUM* c = BN_CTX_get(ctx);
        switch (padding) {
            case ZQ_RSA_LIB_PKCS1: ok = ZqEx_RSA_padding_add_PKCS1_type_2(em, k, from, flen, random, rlen); break;
            case ZQ_RSA_LIB_OAEP: ok = ZqEx_RSA_padding_add_PKCS1_OAEP(em, k, from, flen, random, rlen); break;
            case ZQ_RSA_LIB_NONE:
                ok = rlen == 0 && flen == k;
                if (ok) std::memcpy(em, from, k);
                break;
            default: ok = 0; break;
        }
        const auto modExp = RSA_meth_get_bn_mod_exp(RSA_get_default_method());
        ok = ok && c != nullptr && modExp != nullptr && BN_bin2bn(em, static_cast<int>(k), m) != nullptr &&
             BN_ucmp(m, n) < 0 && modExp(c, m, e, n, ctx, mont) && BN_bn2binpad(c, to, static_cast<int>(k)) >= 0;
        BN_CTX_end(ctx);
    }
    if (em != nullptr) {
        ZQ_wipe(em, k);
        if (em != stackEm) OPENSSL_free(em);
    }
    BN_CTX_free(ctx);
    return ok ? 1 : 0;
}
