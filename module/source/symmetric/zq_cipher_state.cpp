// Slots 13 to 15, cipher state blobs (kind "SM", version 2, big-endian header
// words): the descriptor of the cipher and its raw key. Importing is exactly a
// context creation with the blob's descriptor and key, so every key rule applies.
#include "zq_cipher_state.h"

#include "zq_cipher_context.h"
#include "zq_guard.h"
#include "zq_state_blob.h"

namespace {

// Turns a live cipher context into a self-contained blob and back, holding nothing between calls.
// Export opens the context, lets the object write its raw key straight into the blob's body, then
// seals the header around it. Inspection and import check the blob against the same kind first,
// and import then feeds descriptor and key to context creation. The three descriptor words run
// algorithm, mode, key bits; export and both readers must agree on that order.
constexpr zq::blob::StateBlobKind kCipherStateKind = {{'S', 'M'}, 2, true};

}  // namespace

extern "C" {

ZQ_RESULT CryptoCipherGetStateInfo(const void* blob, uint32_t blobLength, uint32_t* algorithm, uint32_t* mode,
                                   uint32_t* keyBits, uint32_t* payloadLength) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (blob == nullptr || blobLength == 0) return ZQ_E_INVALID_ARG;
    // A null output is skipped, but a call with nothing to fill in is refused.
    if (algorithm == nullptr && mode == nullptr && keyBits == nullptr && payloadLength == nullptr)
        return ZQ_E_INVALID_ARG;
    zq::blob::StateBlobHeader h;
    r = zq::blob::StateBlobCheck(kCipherStateKind, blob, blobLength, &h);
    if (zq::Failed(r)) return r;
    if (algorithm != nullptr) *algorithm = h.descriptor[0];
    if (mode != nullptr) *mode = h.descriptor[1];
    if (keyBits != nullptr) *keyBits = h.descriptor[2];
    if (payloadLength != nullptr) *payloadLength = h.payloadLength;
    return ZQ_S_OK;
}

ZQ_RESULT CryptoCipherImportState(const void* blob, uint32_t blobLength, void* buffer, uint32_t* size,
                                  ZqCipherContext** out) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (blob == nullptr || blobLength == 0 || size == nullptr) return ZQ_E_INVALID_ARG;
    zq::blob::StateBlobHeader h;
    r = zq::blob::StateBlobCheck(kCipherStateKind, blob, blobLength, &h);
    if (zq::Failed(r)) return r;
    const uint8_t* key = static_cast<const uint8_t*>(blob) + zq::blob::kBodyOffset;
    // The key is read in place from the blob, so the blob's whole range goes along as `input`:
    // creation zeroes `buffer` before it sets the key, and an overlap would wipe the key first.
    return zq::symmetric::CreateCipherContext(h.descriptor[0], h.descriptor[1], h.descriptor[2], key, h.payloadLength,
                                              zq::ConstSpan(blob, h.totalSize), buffer, size, out);
}

ZQ_RESULT CryptoCipherExportState(ZqCipherContext* ctx, void* blob, uint32_t* size) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    zq::symmetric::CipherAccess cipher;
    r = cipher.Open(ctx);
    if (zq::Failed(r)) return r;
    if (size == nullptr || cipher.Touches(size, sizeof *size)) return ZQ_E_INVALID_ARG;
    const zq::symmetric::CipherTraits& t = cipher->GetTraits();
    // For XTS-256 the key size is 2 * (256 / 8) = 64 bytes, so the blob takes 64 bytes plus the
    // frame.
    const uint32_t needed = t.keySize + zq::blob::kFrameSize;
    // A null blob is the size query. It is answered before the key is fetched.
    if (blob == nullptr || *size < needed) {
        *size = needed;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    // The blob is written over its whole length: none of it may be the context.
    if (cipher.Touches(blob, needed)) return ZQ_E_INVALID_ARG;
    uint8_t* b = static_cast<uint8_t*>(blob);
    uint32_t payload = 0;
    // The key goes into the body first because the seal needs the length GetKey reports; on
    // failure the call returns with no header sealed and *size unchanged.
    r = cipher->GetKey(zq::MutableSpan(b + zq::blob::kBodyOffset, t.keySize), payload);
    if (zq::Failed(r)) return r;
    const uint32_t descriptor[3] = {t.algorithm, t.mode, t.keyBits};
    zq::blob::StateBlobSeal(kCipherStateKind, b, descriptor, payload);
    *size = needed;
    return ZQ_S_OK;
}

}  // extern "C"
