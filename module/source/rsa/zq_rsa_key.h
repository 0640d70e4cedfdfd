// The key object of an asymmetric key context. The key region of the context
// holds this record (copied in and out with memcpy, as the caller's buffer
// may lie at any address): a reference to the library's RSA key object,
// which runs the private operation, and the eight components in the order of
// the key blob. The library's object accepts only complete groups (modulus
// with public exponent, both primes, all three CRT values), while a key may
// hold any subset of the components, so the record keeps what the library
// object cannot take and says which component it owns itself.
//
// Montgomery values are made once, when the key is loaded, and reused by
// every call: the record keeps those of n for the module's own public
// operation, and the library object keeps those of n, p and q for its
// private operation under its cache flags. Both are read-only afterwards,
// so calls on one key may still run at once. For the same reason the record
// holds the library's SHA-1 for its OAEP check, found once rather than on
// every digest the check makes.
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
    RSA* rsa;                          // the library's key object: no blinding, Montgomery values cached
    BIGNUM* component[kComponentCount];  // null: absent
    uint32_t ownedByRecord;            // bit i: component i is freed by the record, not by rsa
    uint32_t crtFailsCheck;            // 1: CRT values without d that fail the load's check (see KeyAttach)
    BN_MONT_CTX* montModulus;          // Montgomery values of n for encryption; null: made per call
    EVP_MD* oaepDigest;                // SHA-1 for the library's OAEP check; null: it finds its own per call
};

// The library's key object: default method, init hook run, no blinding,
// Montgomery values of n, p and q kept once made. The record starts empty.
// ZQ_E_CRYPTO_FAILED when the library cannot make one.
ZQ_RESULT KeyConstruct(RsaKey* key);

// Hands the loaded components to the library object in the groups it takes
// and makes the Montgomery values the operations reuse. The record keeps
// pointers to all of them and owns the rest. Making the Montgomery values
// never fails the attach: whatever could not be made is made per call (the
// record's) or on the library's first use (the library's), so a key loads
// exactly when it would without them. A key with the CRT values but
// without d is tried once on a fixed block: the library checks each CRT
// result with e and, when the check fails, makes the result again with d,
// which such a key does not have, so a key whose CRT values fail the check
// is marked and refuses to decrypt.
ZQ_RESULT KeyAttach(RsaKey* key);

// Frees the Montgomery values, the digest, every big number (private ones wiped) and
// the library object, and zeroes the record. Always succeeds; an empty
// record is fine.
void KeyRelease(RsaKey* key);

// Modulus length in bytes (k); 0 without a modulus.
uint32_t ModulusBytes(const RsaKey& key);

// What the operations need of a key: n and e to encrypt; n and d, or n, e
// and the five CRT values, to decrypt.
bool CanEncrypt(const RsaKey& key);
bool CanDecrypt(const RsaKey& key);

}  // namespace rsa
}  // namespace zq
