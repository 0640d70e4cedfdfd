/*
 * Checks the objects that callers hand in and reads the two key parts out of the library key. An
 * object passes when its word at offset 0 is the EC algorithm and its word at offset 4 is a curve
 * in the table. Each key part is output in two steps: the length function first, then the writer
 * with exactly that length.
 */
#include "zq_ec_key.h"

#include <openssl/bn.h>

#include "zq_ossl_services.h"
#include "zqmod.h"

namespace zq {
namespace ec {

ErrorQueueScope::~ErrorQueueScope() { ossl::DiscardErrors(); }

ZQ_RESULT ValidateObject(const void* object, const CurveInfo** curve) {
    if (object == nullptr) return ZQ_E_INVALID_ARG;
    if (LoadU32(object, 0) != ZQ_ALG_EC) return ZQ_E_INVALID_ARG;
    const CurveInfo* c = FindCurve(LoadU32(object, 4));
    if (c == nullptr) return ZQ_E_INVALID_ARG;
    *curve = c;
    return ZQ_S_OK;
}

ZQ_RESULT ValidateKey(const void* object, const CurveInfo** curve, EC_KEY** key) {
    const ZQ_RESULT r = ValidateObject(object, curve);
    if (Failed(r)) return r;
    *key = LoadKeyPointer(object);
    return ZQ_S_OK;
}

EC_KEY* NewLibraryKey(const CurveInfo& curve) {
    EC_KEY* k = EC_KEY_new_by_curve_name(curve.nid);
    // The form set here decides what PublicLength and WritePublic produce: one prefix byte plus
    // the x coordinate, so 25 bytes on a 192-bit field.
    if (k != nullptr) EC_KEY_set_conv_form(k, POINT_CONVERSION_COMPRESSED);
    return k;
}

ZQ_RESULT PublicLength(const EC_KEY* key, uint32_t* length) {
    const EC_POINT* pub = EC_KEY_get0_public_key(key);
    if (pub == nullptr) return ZQ_E_CRYPTO_FAILED;
    // With a null buffer the library only reports the size it needs.
    const size_t n = EC_POINT_point2oct(EC_KEY_get0_group(key), pub, EC_KEY_get_conv_form(key), nullptr, 0, nullptr);
    if (n == 0) return ZQ_E_CRYPTO_FAILED;
    if (n > UINT32_MAX) return ZQ_E_OVERFLOW;
    *length = static_cast<uint32_t>(n);
    return ZQ_S_OK;
}

int WritePublic(const EC_KEY* key, uint8_t* out, uint32_t length) {
    const EC_POINT* pub = EC_KEY_get0_public_key(key);
    if (pub == nullptr) return 0;
    const size_t n = EC_POINT_point2oct(EC_KEY_get0_group(key), pub, EC_KEY_get_conv_form(key), out, length, nullptr);
    return n == length;
}

// Leading zero bytes are not counted, so the length can differ between keys on one curve.
ZQ_RESULT PrivateLength(const EC_KEY* key, uint32_t* length) {
    const BIGNUM* d = EC_KEY_get0_private_key(key);
    if (d == nullptr) return ZQ_E_CRYPTO_FAILED;
    *length = static_cast<uint32_t>(BN_num_bytes(d));
    return ZQ_S_OK;
}

int WritePrivate(const EC_KEY* key, uint8_t* out, uint32_t length) {
    const BIGNUM* d = EC_KEY_get0_private_key(key);
    // The library takes the length as an int, so a larger value must be refused before the cast.
    if (d == nullptr || length > INT32_MAX) return 0;
    // Fixed-length writing keeps the scalar's bytes out of any temporary.
    return BN_bn2binpad(d, out, static_cast<int>(length)) == static_cast<int>(length);
}

}  // namespace ec
}  // namespace zq
