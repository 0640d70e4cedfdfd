// Key output and ECDH: the public point in the key's (compressed) form, the
// private scalar in its minimal length, and the shared secret x(d Q) of
// exactly one field element, without a key-derivation function.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdh.h>

#include "zq_ec_key.h"
#include "zq_ec_slots.h"
#include "zq_guard.h"
#include "zq_ossl_ec_ex.h"
#include "zq_wipe.h"

using zq::ec::CurveInfo;

namespace {

// The key-output slots' opening: module checks, the key object, a length.
ZQ_RESULT EnterKeyOutput(const ZqEcKey* key, const uint32_t* length, EC_KEY** k) {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    const CurveInfo* curve;
    r = zq::ec::ValidateKey(key, &curve, k);
    if (zq::Failed(r)) return r;
    return length == nullptr || *k == nullptr ? ZQ_E_INVALID_ARG : ZQ_S_OK;
}

// Size negotiation for an output of n bytes.
ZQ_RESULT NegotiateOutput(const void* out, uint32_t* length, uint32_t n) {
    if (out != nullptr && *length >= n) return ZQ_S_OK;
    *length = n;
    return ZQ_E_BUFFER_TOO_SMALL;
}

}  // namespace

extern "C" {

ZQ_RESULT CryptoEcGetPublicKey(const ZqEcKey* key, void* out, uint32_t* length) noexcept {
    EC_KEY* k = nullptr;
    ZQ_RESULT r = EnterKeyOutput(key, length, &k);
    if (zq::Failed(r)) return r;
    zq::ec::ErrorQueueScope quiet;
    uint32_t n;
    r = zq::ec::PublicLength(k, &n);
    if (zq::Failed(r)) return r;
    r = NegotiateOutput(out, length, n);
    if (zq::Failed(r)) return r;
    if (!zq::ec::WritePublic(k, static_cast<uint8_t*>(out), n)) return ZQ_E_OVERFLOW;
    *length = n;
    return ZQ_S_OK;
}

ZQ_RESULT CryptoEcGetPrivateKey(const ZqEcKey* key, void* out, uint32_t* length) noexcept {
    EC_KEY* k = nullptr;
    ZQ_RESULT r = EnterKeyOutput(key, length, &k);
    if (zq::Failed(r)) return r;
    zq::ec::ErrorQueueScope quiet;
    uint32_t n;
    r = zq::ec::PrivateLength(k, &n);
    if (zq::Failed(r)) return r;
    r = NegotiateOutput(out, length, n);
    if (zq::Failed(r)) return r;
    if (!zq::ec::WritePrivate(k, static_cast<uint8_t*>(out), n)) {
        ZQ_wipe(out, n);
        return ZQ_E_UNEXPECTED;
    }
    *length = n;
    return ZQ_S_OK;
}

ZQ_RESULT CryptoEcDeriveSecret(const ZqEcKey* key, const void* peer, uint32_t peerLength, void* out,
                               uint32_t* length) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    const CurveInfo* curve;
    EC_KEY* k;
    r = zq::ec::ValidateKey(key, &curve, &k);
    if (zq::Failed(r)) return r;
    if (length == nullptr) return ZQ_E_INVALID_ARG;
    const uint32_t c = zq::ec::FieldBytes(*curve);
    r = NegotiateOutput(out, length, c);
    if (zq::Failed(r)) return r;
    if (peerLength == 0 || peer == nullptr || k == nullptr) return ZQ_E_INVALID_ARG;
    zq::ec::ErrorQueueScope quiet;
    const EC_GROUP* group = EC_KEY_get0_group(k);
    EC_POINT* point = EC_POINT_new(group);
    BN_CTX* ctx = BN_CTX_new();
    if (point == nullptr || ctx == nullptr) {
        EC_POINT_free(point);
        BN_CTX_free(ctx);
        return ZQ_E_OUT_OF_MEMORY;
    }
    r = ZQ_S_OK;
    if (!ZqEx_EC_POINT_oct2point(group, point, static_cast<const uint8_t*>(peer), peerLength, ctx)) {
        r = ZQ_E_INVALID_ARG;
    } else {
        // The library computes x(Z) in a buffer of its own, clears and frees
        // it, and copies the c bytes; nothing else holds the secret.
        const int written = ECDH_compute_key(out, c, point, k, nullptr);
        if (written != static_cast<int>(c)) {
            if (written > 0) ZQ_wipe(out, c);
            r = ZQ_E_INVALID_ARG;
        }
    }
    EC_POINT_free(point);
    BN_CTX_free(ctx);
    return r;
}

}  // extern "C"
