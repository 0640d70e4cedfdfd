// Parameters and key objects: create, query, destroy.
#include <openssl/ec.h>

#include "zq_ec_key.h"
#include "zq_ec_slots.h"
#include "zq_guard.h"
#include "zq_wipe.h"

using zq::ec::CurveInfo;

extern "C" {

// Builds the object inside the caller's buffer and allocates nothing. A null or short buffer turns
// the call into a size query that stores the needed size.
ZQ_RESULT CryptoEcParamsCreate(uint32_t algorithm, uint32_t curveId, void* buffer, uint32_t* size,
                               ZqEcParams** out) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    // Checked before the size query, so an unknown curve is refused even when only the size is
    // asked for.
    if (size == nullptr || algorithm != ZQ_ALG_EC || zq::ec::FindCurve(curveId) == nullptr) return ZQ_E_INVALID_ARG;
    if (buffer == nullptr || *size < zq::ec::kParamsSize) {
        *size = zq::ec::kParamsSize;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    // Tested only after the size query, which may therefore pass a null out.
    if (out == nullptr) return ZQ_E_INVALID_ARG;
    ZQ_wipe(buffer, zq::ec::kParamsSize);
    zq::ec::StoreU32(buffer, 0, algorithm);
    zq::ec::StoreU32(buffer, 4, curveId);
    *size = zq::ec::kParamsSize;
    *out = static_cast<ZqEcParams*>(buffer);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoEcGetInfo(const ZqEcKey* key, uint32_t selector, uint32_t* value) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    const CurveInfo* curve;
    r = zq::ec::ValidateObject(key, &curve);
    if (zq::Failed(r)) return r;
    if (value == nullptr || selector != ZQ_EC_INFO_FIELD_BITS) return ZQ_E_INVALID_ARG;
    *value = curve->fieldBits;
    return ZQ_S_OK;
}

ZQ_RESULT CryptoEcKeyDestroy(ZqEcKey* key) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotDestroy);
    if (zq::Failed(r)) return r;
    // A damaged or already destroyed object is refused before its pointer
    // is trusted: a second destroy must not free twice.
    const CurveInfo* curve;
    r = zq::ec::ValidateObject(key, &curve);
    if (zq::Failed(r)) return r;
    zq::ec::ErrorQueueScope quiet;
    // The pointer must be read before the wipe below erases it; a null one means there is no
    // library key to free.
    EC_KEY* k = zq::ec::LoadKeyPointer(key);
    if (k != nullptr) EC_KEY_free(k);  // clears the scalar before freeing it
    // This also erases the algorithm word, which is what makes ValidateObject refuse a second
    // destroy. The buffer itself stays with the caller.
    ZQ_wipe(key, zq::ec::kKeySize);
    return ZQ_S_OK;
}

// A parameters object holds just the algorithm and curve id, with no library key behind it, so
// wiping is all the cleanup it needs.
ZQ_RESULT CryptoEcParamsDestroy(ZqEcParams* params) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotDestroy);
    if (zq::Failed(r)) return r;
    const CurveInfo* curve;
    r = zq::ec::ValidateObject(params, &curve);
    if (zq::Failed(r)) return r;
    ZQ_wipe(params, zq::ec::kParamsSize);
    return ZQ_S_OK;
}

}  // extern "C"
