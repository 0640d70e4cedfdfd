// CryptoAsymGenerateKey. The modulus is at most 512 bits: a larger request
// makes a 512-bit key whose blob still carries the requested size as its
// nominal length. The working key object lives only for the call. The
// generation sees only that a draw failed; why it failed is read afterwards
// from the module state and from the caller's generator.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "zq_asym_generate_key.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include "rng/zq_rng_interface.h"
#include "rng/zq_rng_slots.h"
#include "zq_guard.h"
#include "zq_module_state.h"
#include "zq_ossl_rsa_gen.h"
#include "zq_ossl_rsa_lib.h"
#include "zq_ossl_services.h"

namespace {

constexpr uint32_t kMaxBits = 512;

// The result of a failed generation.
ZQ_RESULT GenerationFailure(ZqRngContext* rng) {
    if (zq::module::IsInErrorState()) return ZQ_E_MODULE_ERROR_STATE;
    uint32_t interval = 0;
    uint32_t counter = 0;
    if (zq::Failed(CryptoRngGetInfo(rng, ZQ_RNG_INFO_RESEED_INTERVAL, &interval)) ||
        zq::Failed(CryptoRngGetInfo(rng, ZQ_RNG_INFO_RESEED_COUNTER, &counter))) {
        return ZQ_E_UNEXPECTED;
    }
    return counter >= interval ? ZQ_E_DRBG_RESEED_REQUIRED : ZQ_E_CRYPTO_FAILED;
}

ZQ_RESULT Generate(uint32_t bits, uint32_t effective, uint32_t publicExponent, ZqRngContext* rng, void* out,
                   uint32_t* size) {
    RSA* key = RSA_new();
    BIGNUM* e = BN_new();
    ZQ_RESULT r = ZQ_S_OK;
    if (key == nullptr || e == nullptr) {
        r = ZQ_E_OUT_OF_MEMORY;
    } else if (!BN_set_word(e, publicExponent)) {
        r = ZQ_E_CRYPTO_FAILED;
    } else {
        RngContextAdapter adapter;
        RngContextAdapterSetUp(&adapter, rng);
        const int generated = ZQ_RSA_generate_key(key, static_cast<int>(effective), e, &adapter.rng);
        adapter.rng.Cleanup(&adapter.rng);
        r = generated ? ZQ_rsa_write_key_blob(key, bits, ZQ_KEY_EXPORT_FULL, out, size) : GenerationFailure(rng);
    }
    RSA_free(key);
    BN_free(e);
    return r;
}

}  // namespace

extern "C" {

ZQ_RESULT CryptoAsymGenerateKey(uint32_t algorithm, uint32_t bits, uint32_t publicExponent, ZqRngContext* rng,
                                void* out, uint32_t* size) noexcept {
    const ZQ_RESULT guard = zq::SlotGuard(zq::kSlotRsa);
    if (zq::Failed(guard)) return guard;
    if (size == nullptr || algorithm != ZQ_ALG_RSA) return ZQ_E_INVALID_ARG;
    const uint32_t effective = bits < kMaxBits ? bits : kMaxBits;
    // An upper bound of the blob: the header and eight components of the modulus length.
    const uint32_t needed = 56 + 8 * ((effective + 7) / 8);
    if (out == nullptr || *size < needed) {
        *size = needed;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    if (rng == nullptr) return ZQ_E_INVALID_ARG;
    // No prime p has gcd(p - 1, e) = 1 for an even e (0 included): the
    // search would only end when the caller's generator runs dry.
    if (publicExponent % 2 == 0) return ZQ_E_INVALID_ARG;
    const ZQ_RESULT r = Generate(bits, effective, publicExponent, rng, out, size);
    zq::ossl::DiscardErrors();
    return r;
}

}  // extern "C"
