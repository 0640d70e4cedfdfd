// What the EC slots share: the library key of a key object, its creation in
// the compressed form, and the length rules of the two key parts that the
// key output and the state blob both follow.
#pragma once

#include <openssl/ec.h>

#include <cstdint>

#include "zq_ec_curves.h"
#include "zq_ec_objects.h"
#include "zq_result.h"

namespace zq {
namespace ec {

// A new library key on the curve, point conversion form compressed; null
// when the library cannot allocate it.
EC_KEY* NewLibraryKey(const CurveInfo& curve);

// Validates a key object and returns its curve and library key (which may
// be null: a key object whose generation or import failed).
ZQ_RESULT ValidateKey(const void* object, const CurveInfo** curve, EC_KEY** key);

// Octets of the public point in the key's conversion form. No public point:
// ZQ_E_CRYPTO_FAILED; a length beyond 32 bits: ZQ_E_OVERFLOW.
ZQ_RESULT PublicLength(const EC_KEY* key, uint32_t* length);
// Writes exactly `length` octets (as PublicLength gave); 1/0.
int WritePublic(const EC_KEY* key, uint8_t* out, uint32_t length);

// The private scalar's minimal big-endian length. No scalar: ZQ_E_CRYPTO_FAILED.
ZQ_RESULT PrivateLength(const EC_KEY* key, uint32_t* length);
// Writes exactly `length` bytes (as PrivateLength gave); 1/0.
int WritePrivate(const EC_KEY* key, uint8_t* out, uint32_t length);

// Leaves OpenSSL's error queue empty on every way out of a slot.
class ErrorQueueScope {
public:
    ErrorQueueScope() = default;
    ~ErrorQueueScope();
    ErrorQueueScope(const ErrorQueueScope&) = delete;
    ErrorQueueScope& operator=(const ErrorQueueScope&) = delete;
};

}  // namespace ec
}  // namespace zq
