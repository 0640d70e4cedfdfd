// CryptoEcGenerateKey: a key pair from the caller's RNG context, drawn
// through an adapter on the stack. A failed generation says why afterwards:
// the error state, a used-up reseed interval, or a plain failure.
#include "rng/zq_rng_interface.h"
#include "rng/zq_rng_slots.h"
#include "zq_ec_key.h"
#include "zq_ec_slots.h"
#include "zq_guard.h"
#include "zq_module_state.h"
#include "zq_ossl_ec_ex.h"
#include "zq_wipe.h"

using zq::ec::CurveInfo;

namespace {

ZQ_RESULT GenerationFailure(ZqRngContext* rng) {
    if (zq::module::IsInErrorState()) return ZQ_E_MODULE_ERROR_STATE;
    uint32_t interval = 0, counter = 0;
    if (zq::Failed(CryptoRngGetInfo(rng, ZQ_RNG_INFO_RESEED_INTERVAL, &interval)) ||
        zq::Failed(CryptoRngGetInfo(rng, ZQ_RNG_INFO_RESEED_COUNTER, &counter)))
        return ZQ_E_UNEXPECTED;
    return counter >= interval ? ZQ_E_DRBG_RESEED_REQUIRED : ZQ_E_CRYPTO_FAILED;
}

}  // namespace

extern "C" ZQ_RESULT CryptoEcGenerateKey(const ZqEcParams* params, ZqRngContext* rng, void* buffer, uint32_t* size,
                                         ZqEcKey** out) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (size == nullptr || params == nullptr) return ZQ_E_INVALID_ARG;
    const CurveInfo* curve;
    r = zq::ec::ValidateObject(params, &curve);
    if (zq::Failed(r)) return r;
    if (buffer == nullptr || *size < zq::ec::kKeySize) {
        *size = zq::ec::kKeySize;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    if (out == nullptr || rng == nullptr) return ZQ_E_INVALID_ARG;
    // The parameters object may lie inside the buffer: read it first.
    const uint32_t algorithm = zq::ec::LoadU32(params, 0), curveId = zq::ec::LoadU32(params, 4);
    ZQ_wipe(buffer, zq::ec::kKeySize);
    zq::ec::StoreU32(buffer, 0, algorithm);
    zq::ec::StoreU32(buffer, 4, curveId);

    zq::ec::ErrorQueueScope quiet;
    EC_KEY* k = zq::ec::NewLibraryKey(*curve);
    if (k == nullptr) return ZQ_E_OUT_OF_MEMORY;
    RngContextAdapter adapter;
    RngContextAdapterSetUp(&adapter, rng);
    const int ok = ZqEx_EC_KEY_generate_key(k, &adapter.rng);
    adapter.rng.Cleanup(&adapter.rng);
    if (!ok) {
        EC_KEY_free(k);
        return GenerationFailure(rng);
    }
    zq::ec::StoreKeyPointer(buffer, k);
    *size = zq::ec::kKeySize;
    *out = static_cast<ZqEcKey*>(buffer);
    return ZQ_S_OK;
}
