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
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_rsa_key.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstring>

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

}  // namespace

ZQ_RESULT KeyConstruct(RsaKey* key) {
    std::memset(key, 0, sizeof *key);
    RSA* rsa = RSA_new();
    if (rsa == nullptr) {
        ossl::DiscardErrors();
        return ZQ_E_CRYPTO_FAILED;
    }
    RSA_clear_flags(rsa, ~0);
    RSA_set_flags(rsa, RSA_FLAG_NO_BLINDING);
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
    return ZQ_S_OK;
}

void KeyRelease(RsaKey* key) {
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
