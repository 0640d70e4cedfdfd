// EC state blobs: the asymmetric kind of the state-blob frame ("AS",
// version 1) with every word little-endian, a 20-byte EcKeyBlobHeader and
// the key data (public octets, then the private scalar).
//
//   0   "VRZQASCH"
//   8   36, 1, total (= data + 64), 1, field bits, 0, data length
//   36  magic 'ECK', curve id, public length, 0, private length
//   56  key data
//   56 + data  "VRZQASCF"
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstring>

#include "zq_ec_key.h"
#include "zq_ec_slots.h"
#include "zq_guard.h"
#include "zq_ossl_ec_ex.h"
#include "zq_wipe.h"

using zq::ec::CurveInfo;

namespace {

constexpr uint32_t kEcKeyBlobMagic = 0x0045434Bu;  // 'ECK'
constexpr uint32_t kHeaderSize = 36;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kDataOffset = 56;
// Counts all bytes that are not key data, the 8-byte foot included. With 33 public and 32 private
// octets the data is 65 bytes and the blob 129, with the scalar at offset 89 and the foot at 121.
constexpr uint32_t kOverhead = 64;  // frame 44 + EcKeyBlobHeader 20
constexpr char kHeadMagic[8] = {'V', 'R', 'Z', 'Q', 'A', 'S', 'C', 'H'};
constexpr char kFootMagic[8] = {'V', 'R', 'Z', 'Q', 'A', 'S', 'C', 'F'};

// Offsets of the words.
constexpr uint32_t kOffHeaderSize = 8, kOffVersion = 12, kOffTotal = 16, kOffAlgorithm = 20, kOffFieldBits = 24,
                   kOffDescriptor3 = 28, kOffPayload = 32, kOffMagic = 36, kOffCurve = 40, kOffPublic = 44,
                   kOffReserved = 48, kOffPrivate = 52;

uint32_t Word(const uint8_t* b, uint32_t off) {
    // Each byte is widened to uint32_t before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t{b[off]} | uint32_t{b[off + 1]} << 8 | uint32_t{b[off + 2]} << 16 | uint32_t{b[off + 3]} << 24;
}

// Lowest byte first on any host, so the magic 0x0045434B is stored as 4B 43 45 00.
void PutWord(uint8_t* b, uint32_t off, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Frees the library key of a failed import and clears the pointer.
void DropKey(void* buffer, EC_KEY* k) {
    EC_KEY_free(k);
    // The buffer belongs to the caller and outlives the failed call, so it must not keep the
    // address of the freed key.
    zq::ec::StoreKeyPointer(buffer, nullptr);
}

}  // namespace

extern "C" {

ZQ_RESULT CryptoEcExportState(const ZqEcKey* key, uint32_t exportType, void* out, uint32_t* size) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    const CurveInfo* curve;
    EC_KEY* k;
    r = zq::ec::ValidateKey(key, &curve, &k);
    if (zq::Failed(r)) return r;
    if (size == nullptr || k == nullptr) return ZQ_E_INVALID_ARG;
    if (exportType < ZQ_KEY_EXPORT_PUBLIC || exportType > ZQ_KEY_EXPORT_FULL) return ZQ_E_INVALID_ARG;
    zq::ec::ErrorQueueScope quiet;
    // A part is left out only for the type that names the other one, so ZQ_KEY_EXPORT_FULL gets
    // both. An omitted part keeps length 0.
    const bool withPublic = exportType != ZQ_KEY_EXPORT_PRIVATE;
    const bool withPrivate = exportType != ZQ_KEY_EXPORT_PUBLIC;
    uint32_t publicLength = 0, privateLength = 0;
    if (withPublic && zq::Failed(r = zq::ec::PublicLength(k, &publicLength))) return r;
    if (withPrivate && zq::Failed(r = zq::ec::PrivateLength(k, &privateLength))) return r;
    // Summed in 64 bits so that oversized lengths are refused rather than wrapped; once the total
    // fits 32 bits, so does dataLength.
    const uint64_t total64 = uint64_t{publicLength} + privateLength + kOverhead;
    if (total64 > UINT32_MAX) return ZQ_E_OVERFLOW;
    const uint32_t dataLength = publicLength + privateLength;
    const uint32_t total = static_cast<uint32_t>(total64);
    if (out == nullptr || *size < total) {
        *size = total;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    uint8_t* b = static_cast<uint8_t*>(out);
    // Key data goes in before the frame, because only these writes can fail. A failure wipes the
    // whole blob length, so no part of a scalar stays in the caller's buffer.
    if (withPublic && !zq::ec::WritePublic(k, b + kDataOffset, publicLength)) {
        ZQ_wipe(b, total);
        return ZQ_E_CRYPTO_FAILED;
    }
    if (withPrivate && !zq::ec::WritePrivate(k, b + kDataOffset + publicLength, privateLength)) {
        ZQ_wipe(b, total);
        return ZQ_E_CRYPTO_FAILED;
    }
    std::memcpy(b + kDataOffset + dataLength, kFootMagic, 8);
    std::memcpy(b, kHeadMagic, 8);
    PutWord(b, kOffHeaderSize, kHeaderSize);
    PutWord(b, kOffVersion, kVersion);
    PutWord(b, kOffTotal, total);
    PutWord(b, kOffAlgorithm, ZQ_ALG_EC);
    PutWord(b, kOffFieldBits, curve->fieldBits);
    PutWord(b, kOffDescriptor3, 0);
    PutWord(b, kOffPayload, dataLength);
    PutWord(b, kOffMagic, kEcKeyBlobMagic);
    PutWord(b, kOffCurve, curve->curveId);
    PutWord(b, kOffPublic, publicLength);
    PutWord(b, kOffReserved, 0);
    PutWord(b, kOffPrivate, privateLength);
    *size = total;
    return ZQ_S_OK;
}

ZQ_RESULT CryptoEcImportState(const void* blob, uint32_t blobLength, void* buffer, uint32_t* size,
                              ZqEcKey** out) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    // The minimum of 64 bytes puts every fixed word, the last one ending at 56, and the 8-byte
    // foot inside the blob, so the reads below need no further bounds test.
    if (blob == nullptr || size == nullptr || blobLength < kOverhead) return ZQ_E_INVALID_ARG;
    const uint8_t* b = static_cast<const uint8_t*>(blob);
    if (std::memcmp(b, kHeadMagic, 8) != 0) return ZQ_E_INVALID_ARG;
    if (std::memcmp(b + blobLength - 8, kFootMagic, 8) != 0) return ZQ_E_INVALID_ARG;
    if (Word(b, kOffMagic) != kEcKeyBlobMagic) return ZQ_E_INVALID_ARG;
    if (Word(b, kOffAlgorithm) != ZQ_ALG_EC) return ZQ_E_INVALID_ARG;
    if (Word(b, kOffDescriptor3) != 0) return ZQ_E_INVALID_ARG;
    if (Word(b, kOffHeaderSize) != kHeaderSize) return ZQ_E_INVALID_ARG;
    const uint32_t dataLength = Word(b, kOffPayload);
    // Ties the data length to the caller's length. In 64 bits, 0xFFFFFFF0 + 64 stays larger than
    // any blobLength instead of wrapping to 48.
    if (uint64_t{dataLength} + kOverhead != blobLength) return ZQ_E_INVALID_ARG;
    if (Word(b, kOffTotal) != blobLength) return ZQ_E_INVALID_ARG;
    const CurveInfo* curve = zq::ec::FindCurve(Word(b, kOffCurve));
    if (curve == nullptr) return ZQ_E_INVALID_ARG;
    const uint32_t publicLength = Word(b, kOffPublic);
    const uint32_t privateLength = Word(b, kOffPrivate);
    if (publicLength == 0 && privateLength == 0) return ZQ_E_INVALID_ARG;
    if (publicLength > dataLength || privateLength > dataLength ||
        uint64_t{publicLength} + privateLength > dataLength)
        return ZQ_E_INVALID_ARG;
    // The size query is answered only after the frame checks and before out is looked at, so a
    // caller asking for the size may pass a null out.
    if (buffer == nullptr || *size < zq::ec::kKeySize) {
        *size = zq::ec::kKeySize;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    if (out == nullptr) return ZQ_E_INVALID_ARG;

    zq::ec::ErrorQueueScope quiet;
    // Leaves the key pointer null, so a failed NewLibraryKey leaves no stray address in the
    // buffer.
    ZQ_wipe(buffer, zq::ec::kKeySize);
    zq::ec::StoreU32(buffer, 0, ZQ_ALG_EC);
    zq::ec::StoreU32(buffer, 4, curve->curveId);
    EC_KEY* k = zq::ec::NewLibraryKey(*curve);
    if (k == nullptr) return ZQ_E_OUT_OF_MEMORY;
    // From here the buffer refers to k, so each failure below must go through DropKey.
    zq::ec::StoreKeyPointer(buffer, k);

    const uint8_t* data = b + kDataOffset;
    if (publicLength != 0) {
        const EC_GROUP* group = EC_KEY_get0_group(k);
        EC_POINT* point = EC_POINT_new(group);
        BN_CTX* ctx = BN_CTX_new();
        if (point == nullptr || ctx == nullptr) {
            EC_POINT_free(point);
            BN_CTX_free(ctx);
            DropKey(buffer, k);
            return ZQ_E_OUT_OF_MEMORY;
        }
        r = ZQ_S_OK;
        // Octets that do not decode count as a bad argument, a failure to set the point as a
        // library failure. The key copies the point, so the local one is freed either way.
        if (!ZqEx_EC_POINT_oct2point(group, point, data, publicLength, ctx))
            r = ZQ_E_INVALID_ARG;
        else if (!EC_KEY_set_public_key(k, point))
            r = ZQ_E_CRYPTO_FAILED;
        EC_POINT_free(point);
        BN_CTX_free(ctx);
        if (zq::Failed(r)) {
            DropKey(buffer, k);
            return r;
        }
    }
    if (privateLength != 0) {
        // BN_bin2bn takes an int length, hence the bound tested before the cast. A failed
        // allocation here is also reported as ZQ_E_INVALID_ARG.
        BIGNUM* d = BN_secure_new();
        // A scalar of zero is no key: nothing could be derived from it, and
        // its minimal form has no bytes, so it could not be saved again.
        const bool ok = d != nullptr && privateLength <= INT32_MAX &&
                        BN_bin2bn(data + publicLength, static_cast<int>(privateLength), d) != nullptr &&
                        !BN_is_zero(d) && EC_KEY_set_private_key(k, d) == 1;
        BN_clear_free(d);  // the key holds its own copy
        if (!ok) {
            DropKey(buffer, k);
            return ZQ_E_INVALID_ARG;
        }
    }
    // The earlier test bounds the sum only from above. With both parts present they must also fill
    // the data: 33 and 32 octets in a 70-byte area are refused here.
    if (publicLength != 0 && privateLength != 0 && dataLength != publicLength + privateLength) {
        DropKey(buffer, k);
        return ZQ_E_UNEXPECTED;
    }
    *out = static_cast<ZqEcKey*>(buffer);
    return ZQ_S_OK;
}

}  // extern "C"
