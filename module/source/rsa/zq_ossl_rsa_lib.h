// The RSA key blob (RsaKeyBlob, magic 'RSAK'): the one external form of an
// RSA key. A 56-byte little-endian header, then the non-empty components
// back to back as unsigned big-endian integers:
//
//   0  headerSize 16     4  blobType 256     8  version 1
//   12 payloadSize (blob size - 16)          16 magic 0x5253414B ("KASR")
//   20 bitLength (nominal modulus size)      24 eight component lengths
//   56 component bytes in the order e, d, n, p, q, d mod (p-1), d mod (q-1),
//      q^-1 mod p
//
// The writer takes either the library's RSA object (what key generation
// holds) or an asymmetric context's key record; it always writes minimal
// lengths, so a zero component is written as absent. The loader reads any
// lengths, leading zeros included, and caps the modulus at 512 bits.
//
// Every function here returns a ZQ_RESULT.
#pragma once

#include <openssl/types.h>

#include <cstdint>

#include "zq_result.h"
#include "zq_rsa_key.h"

namespace zq {
namespace rsa {

constexpr uint32_t kBlobHeaderSize = 56;
constexpr uint32_t kBlobPreambleSize = 16;  // the part payloadSize does not count
constexpr uint32_t kBlobType = 256;
constexpr uint32_t kBlobVersion = 1;
constexpr uint32_t kMaxModulusBits = 512;

// The components a writer sees: null means absent.
struct ComponentView {
    const BIGNUM* bn[kComponentCount];
};

ComponentView ViewOf(const RSA* key);
ComponentView ViewOf(const RsaKey& key);

// True for ZQ_KEY_EXPORT_PUBLIC to ZQ_KEY_EXPORT_FULL.
bool ExportTypeValid(uint32_t exportType);

// 56 + the minimal lengths of the components the export type selects and
// the key holds. The export type must be valid.
uint32_t KeyBlobSize(const ComponentView& key, uint32_t exportType);

// Write key as blob. *size carries the capacity in and the bytes written
// out (the needed size with ZQ_E_BUFFER_TOO_SMALL). The output must be
// given and the key must hold the modulus and the public or the private
// exponent, else ZQ_E_INVALID_ARG (an unknown export type too). The blob's
// bitLength is the larger of nominalBits and the modulus length.
ZQ_RESULT WriteKeyBlob(const ComponentView& key, uint32_t nominalBits, uint32_t exportType, void* out,
                       uint32_t* size);

// Load blob into key: fills the components of a record fresh from
// KeyConstruct and attaches them to its library object. On failure the
// record may hold some components; the caller releases it.
// ZQ_E_INVALID_ARG for a malformed blob or one without modulus,
// ZQ_E_NOT_SUPPORTED for another version or a modulus above 512 bits,
// ZQ_E_OUT_OF_MEMORY, ZQ_E_UNEXPECTED for a failed conversion.
ZQ_RESULT LoadKeyBlob(const void* blob, uint32_t size, RsaKey* key, uint32_t* nominalBits);

}  // namespace rsa
}  // namespace zq

// The writer for callers that hold the library's RSA object (key generation
// writes its new pair as ZQ_KEY_EXPORT_FULL with the requested size as
// nominal bits); the same contract as zq::rsa::WriteKeyBlob.
ZQ_RESULT ZQ_rsa_write_key_blob(const RSA* key, uint32_t nominalBits, uint32_t exportType, void* out,
                                uint32_t* size);
