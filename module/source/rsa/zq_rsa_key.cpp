// The key object of an asymmetric key context: the library's RSA object
// without blinding, plus the components it cannot hold on their own.
//
// The library's private operation uses the CRT values when both primes and
// all three CRT values are set, and then checks its result with the public
// exponent, falling back to the private exponent when the check fails. So:
// - the CRT group is handed over only when it is complete and the public
//   exponent is there to check it (without e the check would always fail);
// - the library wants a public exponent whenever it takes a modulus, and a
//   private exponent whenever the fallback may run: absent ones are given as
//   zero placeholders of its own, never visible through the record.
//
// The library object keeps the Montgomery values of n, p and q under its
// cache flags once its private operation has made them; loading runs that
// operation once on a zero block, so no call after it sets them up. They are
// freed, their numbers wiped, with the object.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_rsa_key.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>

#include "zq_ossl_rsa_lib.h"
#include "zq_ossl_services.h"
#include "zq_wipe.h"

namespace zq {
namespace rsa {

namespace {

constexpr uint32_t Bit(Component c) { return 1u << c; }

bool Has(const RsaKey& key, Component c) { return key.component[c] != nullptr; }

bool HasCrt(const RsaKey& key) {
    return Has(key, kPrime1) && Has(key, kPrime2) && Has(key, kExponent1) && Has(key, kExponent2) &&
           Has(key, kCoefficient);
}

bool NoLongerThanModulus(const RsaKey& key, Component c) {
    return BN_num_bits(key.component[c]) <= BN_num_bits(key.component[kModulus]);
}

// A fixed block, not a fixed point of RSA as 0 and 1 are, so that CRT values
// that do not belong to the key give another result.
constexpr uint8_t kProbe = 2;

// out^e mod n = kProbe: the check the library makes of a CRT result.
bool ProbeChecks(const RsaKey& key, const uint8_t* out, uint32_t k) {
    BN_CTX* ctx = BN_CTX_new();
    if (ctx == nullptr) return true;  // unknown: not marked
    BN_CTX_start(ctx);
    BIGNUM* m = BN_CTX_get(ctx);
    BIGNUM* v = BN_CTX_get(ctx);
    bool checks = true;
    if (v != nullptr && BN_bin2bn(out, static_cast<int>(k), m) != nullptr &&
        BN_mod_exp_mont(v, m, key.component[kPublicExponent], key.component[kModulus], ctx, key.montModulus))
        checks = BN_is_word(v, kProbe);
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    return checks;
}

// The Montgomery values of KeyAttach. Nothing here is required (see the
// header), so every failure is dropped with the library's error reports.
void Precompute(RsaKey* key, bool crt) {
    const BIGNUM* n = key->component[kModulus];
    const uint32_t k = ModulusBytes(*key);
    // The library refuses an even modulus; such a key fails every operation.
    if (!BN_is_odd(n) || k > kMaxModulusBits / 8) return;
    if (CanEncrypt(*key)) {
        BN_CTX* ctx = BN_CTX_new();
        BN_MONT_CTX* mont = BN_MONT_CTX_new();
        if (ctx != nullptr && mont != nullptr && BN_MONT_CTX_set(mont, n, ctx)) {
            key->montModulus = mont;
            mont = nullptr;
        }
        BN_MONT_CTX_free(mont);
        BN_CTX_free(ctx);
    }
    if (CanDecrypt(*key)) {
        uint8_t block[kMaxModulusBits / 8] = {};
        uint8_t out[kMaxModulusBits / 8];
        const int length = static_cast<int>(k);
        block[k - 1] = kProbe;
        // The CRT operation makes the values of p, q and n. Its numbers are
        // bounded only by the blob (d too: a CRT result that fails its check
        // is made again with d), so it runs here only when they are no longer
        // than n, as in any key made by a generator, or when there is no d to
        // fall back on and its result must be checked; otherwise, and for a
        // key decrypting with d, the public operation makes those of n, the
        // only ones the d path uses.
        constexpr Component kBounded[] = {kPrivateExponent, kPrime1, kPrime2, kExponent1, kExponent2, kCoefficient};
        const bool withoutD = !Has(*key, kPrivateExponent);
        bool warm = crt;
        for (Component c : kBounded)
            warm = warm && (!Has(*key, c) || NoLongerThanModulus(*key, c));
        if ((warm || (crt && withoutD)) && RSA_private_decrypt(length, block, out, key->rsa, RSA_NO_PADDING) >= 0) {
            if (withoutD) key->crtFailsCheck = ProbeChecks(*key, out, k) ? 0 : 1;
        } else {
            RSA_public_encrypt(length, block, out, key->rsa, RSA_NO_PADDING);
        }
        ZQ_wipe(out, sizeof out);
        key->oaepDigest = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    }
    ossl::DiscardErrors();
}

}  // namespace

ZQ_RESULT KeyConstruct(RsaKey* key) {
    std::memset(key, 0, sizeof *key);
    RSA* rsa = RSA_new();
    if (rsa == nullptr) {
        ossl::DiscardErrors();
        return ZQ_E_CRYPTO_FAILED;
    }
    RSA_clear_flags(rsa, ~0);
    RSA_set_flags(rsa, RSA_FLAG_NO_BLINDING | RSA_FLAG_CACHE_PUBLIC | RSA_FLAG_CACHE_PRIVATE);
    key->rsa = rsa;
    // Until the components are attached the record owns every one of them.
    key->ownedByRecord = (1u << kComponentCount) - 1;
    return ZQ_S_OK;
}

ZQ_RESULT KeyAttach(RsaKey* key) {
    if (key->rsa == nullptr || !Has(*key, kModulus)) return ZQ_E_UNEXPECTED;
    const bool crt = HasCrt(*key) && Has(*key, kPublicExponent);
    BIGNUM* e = key->component[kPublicExponent];
    BIGNUM* d = key->component[kPrivateExponent];
    BIGNUM* placeholderE = nullptr;
    BIGNUM* placeholderD = nullptr;
    if (e == nullptr) e = placeholderE = BN_new();
    if (d == nullptr && crt) d = placeholderD = BN_new();
    if (e == nullptr || (crt && d == nullptr)) {
        BN_free(placeholderE);
        BN_free(placeholderD);
        ossl::DiscardErrors();
        return ZQ_E_OUT_OF_MEMORY;
    }
    if (!RSA_set0_key(key->rsa, key->component[kModulus], e, d)) {
        BN_free(placeholderE);
        BN_free(placeholderD);
        ossl::DiscardErrors();
        return ZQ_E_UNEXPECTED;
    }
    uint32_t owned = ~0u;
    owned &= ~(Bit(kModulus) | Bit(kPublicExponent) | Bit(kPrivateExponent));
    if (crt) {
        // Both calls only store pointers once their arguments are non-null.
        RSA_set0_factors(key->rsa, key->component[kPrime1], key->component[kPrime2]);
        RSA_set0_crt_params(key->rsa, key->component[kExponent1], key->component[kExponent2],
                            key->component[kCoefficient]);
        owned &= ~(Bit(kPrime1) | Bit(kPrime2) | Bit(kExponent1) | Bit(kExponent2) | Bit(kCoefficient));
    }
    key->ownedByRecord = owned & ((1u << kComponentCount) - 1);
    Precompute(key, crt);
    return ZQ_S_OK;
}

void KeyRelease(RsaKey* key) {
    // Public values only; the library clears their numbers all the same.
    BN_MONT_CTX_free(key->montModulus);
    EVP_MD_free(key->oaepDigest);
    for (uint32_t i = 0; i < kComponentCount; ++i) {
        if (key->component[i] != nullptr && (key->ownedByRecord & (1u << i)) != 0) BN_clear_free(key->component[i]);
    }
    // The library object frees (and for the private ones wipes) what it holds,
    // after its finish hook and with its extra data.
    RSA_free(key->rsa);
    ossl::DiscardErrors();
    ZQ_wipe(key, sizeof *key);
}

uint32_t ModulusBytes(const RsaKey& key) {
    if (!Has(key, kModulus)) return 0;
    return static_cast<uint32_t>(BN_num_bytes(key.component[kModulus]));
}

bool CanEncrypt(const RsaKey& key) { return Has(key, kModulus) && Has(key, kPublicExponent); }

// The CRT values alone are not enough: without e the library's check of the
// CRT result always fails and falls back to d, which the key does not hold,
// so such a key is refused rather than allowed to give a wrong message.
bool CanDecrypt(const RsaKey& key) {
    return Has(key, kModulus) && (Has(key, kPrivateExponent) || (HasCrt(key) && Has(key, kPublicExponent)));
}

}  // namespace rsa
}  // namespace zq
