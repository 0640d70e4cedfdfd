// The key object of an asymmetric key context. The key region of the context
// holds this record (copied in and out with memcpy, as the caller's buffer
// may lie at any address): a reference to the library's RSA key object,
// which runs the private operation, and the eight components in the order of
// the key blob. The library's object accepts only complete groups (modulus
// with public exponent, both primes, all three CRT values), while a key may
// hold any subset of the components, so the record keeps what the library
// object cannot take and says which component it owns itself.
//
// Construct, Attach and Release return a ZQ_RESULT; nothing here draws
// randomness or touches the context frame.
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "zq_result.h"

namespace zq {
namespace rsa {

// Component order of the key blob, of RsaKeyComponents and of the record.
enum Component : uint32_t {
    kPublicExponent = 0,
    kPrivateExponent,
    kModulus,
    kPrime1,
    kPrime2,
    kExponent1,
    kExponent2,
    kCoefficient,
    kComponentCount
};

struct RsaKey {
    RSA* rsa;                          // the library's key object, flags exactly RSA_FLAG_NO_BLINDING
    BIGNUM* component[kComponentCount];  // null: absent
    uint32_t ownedByRecord;            // bit i: component i is freed by the record, not by rsa
};

// The library's key object: default method, init hook run, no blinding, no
// cached Montgomery values. The record starts empty. ZQ_E_CRYPTO_FAILED when
// the library cannot make one.
ZQ_RESULT KeyConstruct(RsaKey* key);

// Hands the loaded components to the library object in the groups it takes.
// The record keeps pointers to all of them and owns the rest.
ZQ_RESULT KeyAttach(RsaKey* key);

// Frees every big number (private ones wiped) and the library object, and
// zeroes the record. Always succeeds; an empty record is fine.
void KeyRelease(RsaKey* key);

// Modulus length in bytes (k); 0 without a modulus.
uint32_t ModulusBytes(const RsaKey& key);

// What the operations need of a key: n and e to encrypt; n and d, or n, e
// and the five CRT values, to decrypt.
bool CanEncrypt(const RsaKey& key);
bool CanDecrypt(const RsaKey& key);

}  // namespace rsa
}  // namespace zq
