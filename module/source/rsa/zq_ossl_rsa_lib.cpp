// RSA key blobs: writing a key's components and loading a blob into a key
// record. Lengths from a blob are summed in 64 bits and checked against
// 2^32, the blob size and payloadSize before any byte is read.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_ossl_rsa_lib.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <cstring>

#include "zq_ossl_services.h"

namespace zq {
namespace rsa {

namespace {

uint32_t LoadLe32(const uint8_t* p) {
    // Each byte is widened to uint32_t before its shift, since a plain byte would be promoted to
    // int and a top byte of 0x80 or more would reach the sign bit. Reading byte by byte also lets
    // the blob lie at any address: 10 00 00 00 in hex gives 16.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Which components each export type writes, in component order.
uint32_t SelectedMask(uint32_t exportType) {
    // The bits follow the Component order, so e is 1, d is 2 and n is 4: a public export has mask
    // 5, a private one 6, a pair 7 and a full one 255.
    constexpr uint32_t n = 1u << kModulus, e = 1u << kPublicExponent, d = 1u << kPrivateExponent;
    switch (exportType) {
        case ZQ_KEY_EXPORT_PUBLIC: return n | e;
        case ZQ_KEY_EXPORT_PRIVATE: return n | d;
        case ZQ_KEY_EXPORT_PAIR: return n | e | d;
        case ZQ_KEY_EXPORT_FULL: return (1u << kComponentCount) - 1;
        default: return 0;
    }
}

// Returns 0 for a component that is not selected, is null or has the value zero, so a zero
// placeholder set by KeyAttach is never written as a real exponent.
uint32_t MinimalLength(const ComponentView& key, uint32_t mask, uint32_t i) {
    if ((mask & (1u << i)) == 0 || key.bn[i] == nullptr) return 0;
    return static_cast<uint32_t>(BN_num_bytes(key.bn[i]));
}

}  // namespace

// The view borrows the key's pointers and must not outlive it. A null key gives an empty view,
// which WriteKeyBlob refuses for its missing modulus.
ComponentView ViewOf(const RSA* key) {
    ComponentView v{};
    if (key == nullptr) return v;
    RSA_get0_key(key, &v.bn[kModulus], &v.bn[kPublicExponent], &v.bn[kPrivateExponent]);
    RSA_get0_factors(key, &v.bn[kPrime1], &v.bn[kPrime2]);
    RSA_get0_crt_params(key, &v.bn[kExponent1], &v.bn[kExponent2], &v.bn[kCoefficient]);
    return v;
}

// Reads the record and not its library object, because KeyAttach leaves an incomplete CRT group in
// the record alone.
ComponentView ViewOf(const RsaKey& key) {
    ComponentView v{};
    for (uint32_t i = 0; i < kComponentCount; ++i) v.bn[i] = key.component[i];
    return v;
}

bool ExportTypeValid(uint32_t exportType) {
    return exportType >= ZQ_KEY_EXPORT_PUBLIC && exportType <= ZQ_KEY_EXPORT_FULL;
}

// For a 64-byte modulus and e = 65537, a public export takes 56 + 64 + 3 = 123 bytes.
uint32_t KeyBlobSize(const ComponentView& key, uint32_t exportType) {
    const uint32_t mask = SelectedMask(exportType);
    uint32_t size = kBlobHeaderSize;
    // Each length is at most 2048 bytes (a 16384-bit number), so no wrap.
    for (uint32_t i = 0; i < kComponentCount; ++i) size += MinimalLength(key, mask, i);
    return size;
}

ZQ_RESULT WriteKeyBlob(const ComponentView& key, uint32_t nominalBits, uint32_t exportType, void* out,
                       uint32_t* size) {
    if (out == nullptr || size == nullptr || !ExportTypeValid(exportType)) return ZQ_E_INVALID_ARG;
    if (key.bn[kModulus] == nullptr || (key.bn[kPublicExponent] == nullptr && key.bn[kPrivateExponent] == nullptr))
        return ZQ_E_INVALID_ARG;
    const uint32_t needed = KeyBlobSize(key, exportType);
    // Nothing is written to out on this path, so a caller can learn the size with *size = 0,
    // though out must still be non-null.
    if (*size < needed) {
        *size = needed;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    const uint32_t mask = SelectedMask(exportType);
    auto* b = static_cast<uint8_t*>(out);
    std::memset(b, 0, needed);
    StoreLe32(b + 0, kBlobPreambleSize);
    StoreLe32(b + 4, kBlobType);
    StoreLe32(b + 8, kBlobVersion);
    StoreLe32(b + 12, needed - kBlobPreambleSize);
    StoreLe32(b + 16, ZQ_RSA_BLOB_MAGIC);
    const uint32_t modulusBits = static_cast<uint32_t>(BN_num_bits(key.bn[kModulus]));
    StoreLe32(b + 20, nominalBits > modulusBits ? nominalBits : modulusBits);
    uint32_t cursor = kBlobHeaderSize;
    for (uint32_t i = 0; i < kComponentCount; ++i) {
        const uint32_t length = MinimalLength(key, mask, i);
        StoreLe32(b + 24 + 4 * i, length);
        // BN_bn2bin writes exactly BN_num_bytes bytes, the length just stored, so the cursor ends
        // at needed. The test also keeps null components away from it.
        if (length != 0) BN_bn2bin(key.bn[i], b + cursor);
        cursor += length;
    }
    *size = needed;
    return ZQ_S_OK;
}

ZQ_RESULT LoadKeyBlob(const void* blob, uint32_t size, RsaKey* key, uint32_t* nominalBits) {
    if (blob == nullptr || size < kBlobHeaderSize) return ZQ_E_INVALID_ARG;
    const auto* b = static_cast<const uint8_t*>(blob);
    if (LoadLe32(b + 0) != kBlobPreambleSize || LoadLe32(b + 4) != kBlobType) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 8) != kBlobVersion) return ZQ_E_NOT_SUPPORTED;
    const uint32_t payloadSize = LoadLe32(b + 12);
    if (payloadSize < kBlobHeaderSize - kBlobPreambleSize) return ZQ_E_INVALID_ARG;
    if (LoadLe32(b + 16) != ZQ_RSA_BLOB_MAGIC) return ZQ_E_INVALID_ARG;
    uint32_t length[kComponentCount];
    for (uint32_t i = 0; i < kComponentCount; ++i) length[i] = LoadLe32(b + 24 + 4 * i);
    if (length[kModulus] == 0) return ZQ_E_INVALID_ARG;
    uint64_t end = kBlobHeaderSize;
    for (uint32_t i = 0; i < kComponentCount; ++i) {
        end += length[i];
        if (end > UINT32_MAX) return ZQ_E_INVALID_ARG;
    }
    // Bytes after the last component are accepted, but lengths reaching past either bound are not:
    // with end = 123, a payloadSize of 107 passes and 106 fails.
    if (end > size || end > uint64_t{payloadSize} + kBlobPreambleSize) return ZQ_E_INVALID_ARG;

    uint32_t cursor = kBlobHeaderSize;
    for (uint32_t i = 0; i < kComponentCount; ++i) {
        if (length[i] == 0) continue;
        BIGNUM* bn = BN_new();
        if (bn == nullptr) {
            ossl::DiscardErrors();
            return ZQ_E_OUT_OF_MEMORY;
        }
        // Stored before the conversion, so that KeyRelease frees the number if a later step fails;
        // until KeyAttach succeeds the record owns every component.
        key->component[i] = bn;
        // The library takes an int length; a longer component cannot be converted.
        if (length[i] > INT32_MAX || BN_bin2bn(b + cursor, static_cast<int>(length[i]), bn) == nullptr) {
            ossl::DiscardErrors();
            return ZQ_E_UNEXPECTED;
        }
        cursor += length[i];
    }
    // Measured on the converted number, so leading zero bytes do not count towards the cap. The
    // other components have no cap here, which Precompute allows for.
    if (static_cast<uint32_t>(BN_num_bits(key->component[kModulus])) > kMaxModulusBits) return ZQ_E_NOT_SUPPORTED;
    const ZQ_RESULT r = KeyAttach(key);
    if (Failed(r)) return r;
    *nominalBits = LoadLe32(b + 20);
    return ZQ_S_OK;
}

}  // namespace rsa
}  // namespace zq

ZQ_RESULT ZQ_rsa_write_key_blob(const RSA* key, uint32_t nominalBits, uint32_t exportType, void* out,
                                uint32_t* size) {
    if (key == nullptr) return ZQ_E_INVALID_ARG;
    return zq::rsa::WriteKeyBlob(zq::rsa::ViewOf(key), nominalBits, exportType, out, size);
}
