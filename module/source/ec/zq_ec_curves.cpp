/*
 * Holds the fixed curve table and the lookup that turns a curve id into its row.
 */
#include "zq_ec_curves.h"

#include <openssl/obj_mac.h>

#include "zqmod.h"

namespace zq {
namespace ec {

namespace {

constexpr CurveInfo kCurves[] = {
    {ZQ_EC_CURVE_SECP192K1, NID_secp192k1, 192, "SECG curve over a 192 bit prime field"},
    {ZQ_EC_CURVE_SECP224K1, NID_secp224k1, 224, "SECG curve over a 224 bit prime field"},
    {ZQ_EC_CURVE_SECP384R1, NID_secp384r1, 384, "NIST/SECG curve over a 384 bit prime field"},
};

}  // namespace

// The row lies in constant static storage, so callers may keep the pointer and must not free it.
const CurveInfo* FindCurve(uint32_t curveId) {
    for (const CurveInfo& c : kCurves)
        if (c.curveId == curveId) return &c;
    return nullptr;
}

}  // namespace ec
}  // namespace zq
