// Slots 7 to 12, 16, 17 and 19, cipher contexts: one AES cipher object in the
// caller's buffer. The only state is whether the object holds a key; every
// encryption or decryption is complete in itself. The context frame's
// validation and creation (zq_cipher_context.h) are here too.
#include "zq_cipher_slots.h"

#include <cstring>

#include "zq_cipher_classes.h"
#include "zq_cipher_context.h"
#include "zq_cipher_lookup.h"
#include "zq_context.h"
#include "zq_guard.h"
#include "zq_layout.h"

namespace zq {
namespace symmetric {

namespace {

constexpr uint32_t kHeadSize = layout::kCipherHeadSize;
constexpr uint32_t kTotalOffset = 8;
constexpr uint32_t kCipherOffset = ZQ_WORD64 ? 16 : 12;
constexpr uint32_t kFootOffset = kCipherOffset + sizeof(void*);
static_assert(kFootOffset + sizeof(void*) == kHeadSize, "cipher head record");

constexpr ContextFamily kCipherFamily = {0x53434348u, 0x53434346u, kHeadSize, kTotalOffset, kCipherOffset, kFootOffset};

#if ZQ_WORD64
static_assert(kHeadSize + layout::kEcbCbcObjectSize + 4 == 548, "ECB and CBC context size");
static_assert(kHeadSize + layout::kCfbObjectSize + 4 == 308, "CFB context size");
static_assert(kHeadSize + layout::kXtsObjectSize + 4 == 796, "XTS context size");
#else
static_assert(kHeadSize + layout::kEcbCbcObjectSize + 4 == 524, "ECB and CBC context size");
static_assert(kHeadSize + layout::kCfbObjectSize + 4 == 280, "CFB context size");
static_assert(kHeadSize + layout::kXtsObjectSize + 4 == 768, "XTS context size");
#endif

// The object of a context lies right behind the head, so its alignment
// follows the buffer's.
bool PlacedAligned(const void* object) { return reinterpret_cast<uintptr_t>(object) % kCipherObjectAlign == 0; }

// The frame checks, then the object image: the class follows from its table
// pointers, and that class's object size must be exactly what the total size
// leaves for it.
inline __attribute__((always_inline)) ZQ_RESULT ValidateImage(const void* ctx, uint32_t* total) {
    const ZQ_RESULT r = ContextValidate(kCipherFamily, ctx);
    if (Failed(r)) return r;
    const uint8_t* image = static_cast<const uint8_t*>(ctx) + kHeadSize;
    const uint32_t t = LoadField<uint32_t>(ctx, kTotalOffset);
    if (t < kHeadSize + layout::kFootTagSize) return ZQ_E_INVALID_ARG;
    const int index = aes::CipherClassOf(image, t - kHeadSize - layout::kFootTagSize);
    if (index < 0) return ZQ_E_INVALID_ARG;
    // A flag byte other than 0 or 1 is no bool: never load it as one.
    const uint8_t keyPresent = LoadField<uint8_t>(image, kCipherObjectStateOffset);
    if (keyPresent > 1) return ZQ_E_INVALID_ARG;
    if (!aes::SchedulesIntact(image, index, keyPresent == 1)) return ZQ_E_INVALID_ARG;
    *total = t;
    return ZQ_S_OK;
}

// The checks without any copy: the object when it lives in the buffer, else
// null (reach it through a CipherAccess), and the total size.
inline __attribute__((always_inline)) ZQ_RESULT ValidateInBuffer(const void* ctx, ICipher** inBuffer, uint32_t* total) {
    const ZQ_RESULT r = ValidateImage(ctx, total);
    if (Failed(r)) return r;
    const void* image = static_cast<const uint8_t*>(ctx) + kHeadSize;
    *inBuffer = PlacedAligned(image) ? static_cast<ICipher*>(LoadField<void*>(ctx, kCipherOffset)) : nullptr;
    return ZQ_S_OK;
}

}  // namespace

ZQ_RESULT CipherAccess::Open(const void* ctx) {
    uint32_t total = 0;
    ZQ_RESULT r = ValidateImage(ctx, &total);
    if (Failed(r)) return r;
    const CipherFactoryEntry* entry = ZQ_cipher_identify(static_cast<const uint8_t*>(ctx) + kHeadSize,
                                                         total - kHeadSize - layout::kFootTagSize);
    if (entry == nullptr) return ZQ_E_INVALID_ARG;
    uint8_t* image = static_cast<uint8_t*>(const_cast<void*>(ctx)) + kHeadSize;
    image_ = image;
    entry_ = entry;
    total_ = total;
    if (PlacedAligned(image)) {
        cipher_ = static_cast<ICipher*>(LoadField<void*>(ctx, kCipherOffset));
        return ZQ_S_OK;
    }
    ICipher* local = nullptr;
    r = entry->construct(local_, entry->objectSize, &local);
    if (Failed(r)) return r;
    std::memcpy(local_ + kCipherObjectStateOffset, image + kCipherObjectStateOffset,
                entry->objectSize - kCipherObjectStateOffset);
    cipher_ = local;
    copied_ = true;
    return ZQ_S_OK;
}

bool CipherAccess::Touches(const void* p, size_t length) const {
    return ContextTouches(image_ - kHeadSize, total_, p, length);
}

void CipherAccess::End(bool keep) {
    if (!copied_) return;
    if (keep) {
        std::memcpy(image_ + kCipherObjectStateOffset, local_ + kCipherObjectStateOffset,
                    entry_->objectSize - kCipherObjectStateOffset);
    }
    cipher_->~ICipher();
    ZQ_wipe(local_, entry_->objectSize);
    copied_ = false;
}

ZQ_RESULT CreateCipherContext(uint32_t algorithm, uint32_t mode, uint32_t keyBits, const void* key,
                              uint32_t keyLength, ConstSpan input, void* buffer, uint32_t* size,
                              ZqCipherContext** out) {
    if (size == nullptr) return ZQ_E_INVALID_ARG;
    const CipherFactoryEntry* entry = ZQ_cipher_lookup(algorithm, mode, keyBits);
    if (entry == nullptr) return ZQ_E_INVALID_ARG;
    const uint32_t required = kHeadSize + entry->objectSize + layout::kFootTagSize;
    ZQ_RESULT r = ContextCheckSize(required, buffer, size);
    if (Failed(r)) return r;
    if (out == nullptr) return ZQ_E_INVALID_ARG;
    // Zeroing the buffer would destroy a key that lies in it, and the size and
    // handle written at the end would land in the context.
    if (ContextTouches(buffer, required, input.data, input.size) || !ContextOutputsClear(buffer, required, size, out))
        return ZQ_E_INVALID_ARG;
    ContextZero(buffer, required);
    uint8_t* object = static_cast<uint8_t*>(buffer) + kHeadSize;
    const bool inPlace = PlacedAligned(object);
    alignas(16) uint8_t local[kCipherObjectMaxSize];
    ICipher* cipher = nullptr;
    r = entry->construct(inPlace ? object : local, entry->objectSize, &cipher);
    if (Failed(r)) return ContextAbandon(buffer, required, r);
    if (key != nullptr)
        r = cipher->SetKey(ConstSpan(key, keyLength));
    else if (keyLength != 0)
        r = ZQ_E_INVALID_ARG;
    if (!inPlace) {
        // Only the object's bytes go into the buffer; the object stays here.
        if (Succeeded(r)) std::memcpy(object, local, entry->objectSize);
        cipher->~ICipher();
        ZQ_wipe(local, entry->objectSize);
        cipher = reinterpret_cast<ICipher*>(object);  // the address the head records, never used as an object
    } else if (Failed(r)) {
        cipher->~ICipher();
    }
    if (Failed(r)) {
        // A failed key schedule may have left round keys behind.
        return ContextAbandon(buffer, required, r);
    }
    ContextSeal(kCipherFamily, buffer, required, cipher);
    return ContextPublish(buffer, required, size, out);
}

}  // namespace symmetric
}  // namespace zq

namespace {

using zq::ConstSpan;
using zq::MutableSpan;
using zq::symmetric::CipherAccess;
using zq::symmetric::ICipher;

// The module checks, then the context's frame and object.
inline ZQ_RESULT Enter(const zq::SlotDescriptor& d, const void* ctx, CipherAccess& cipher) {
    const ZQ_RESULT r = zq::SlotGuard(d);
    if (zq::Failed(r)) return r;
    return cipher.Open(ctx);
}

// Encryption and decryption on a context whose object needs an aligned copy:
// kept out of line so the common path carries no copy in its frame.
__attribute__((noinline)) ZQ_RESULT RunOnCopy(zq::symmetric::operation::Type op, ZqCipherContext* ctx,
                                              const void* in, uint32_t inLength, const void* iv, uint32_t ivLength,
                                              void* out, uint32_t* outLength) {
    CipherAccess cipher;
    const ZQ_RESULT r = cipher.Open(ctx);
    if (zq::Failed(r)) return r;
    return cipher->Process(op, ConstSpan(in, inLength), ConstSpan(iv, ivLength), MutableSpan(out, *outLength),
                           *outLength);
}

inline __attribute__((always_inline)) ZQ_RESULT Run(zq::symmetric::operation::Type op, ZqCipherContext* ctx, const void* in, uint32_t inLength,
                     const void* iv, uint32_t ivLength, void* out, uint32_t* outLength) {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    ICipher* cipher = nullptr;
    uint32_t total = 0;
    r = zq::symmetric::ValidateInBuffer(ctx, &cipher, &total);
    if (zq::Failed(r)) return r;
    if (outLength == nullptr) return ZQ_E_INVALID_ARG;
    // Neither output may lie inside the context itself. (The inputs are only
    // read, and the context is not written.)
    if (zq::ContextTouches(ctx, total, outLength, sizeof *outLength) |
        zq::ContextTouches(ctx, total, out, *outLength < inLength ? *outLength : inLength))
        return ZQ_E_INVALID_ARG;
    if (cipher == nullptr) return RunOnCopy(op, ctx, in, inLength, iv, ivLength, out, outLength);
    return cipher->Process(op, ConstSpan(in, inLength), ConstSpan(iv, ivLength), MutableSpan(out, *outLength),
                           *outLength);
}

}  // namespace

extern "C" {

ZQ_RESULT CryptoCipherCreate(uint32_t algorithm, uint32_t mode, uint32_t keyBits, const void* key, uint32_t keyLength,
                             void* buffer, uint32_t* size, ZqCipherContext** out) noexcept {
    const ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    return zq::symmetric::CreateCipherContext(algorithm, mode, keyBits, key, keyLength, ConstSpan(key, keyLength),
                                              buffer, size, out);
}

ZQ_RESULT CryptoCipherDestroy(ZqCipherContext* ctx) noexcept {
    CipherAccess cipher;
    const ZQ_RESULT r = Enter(zq::kSlotDestroy, ctx, cipher);
    if (zq::Failed(r)) return r;
    if (cipher.InBuffer()) cipher->~ICipher();
    cipher.End(false);
    zq::ContextWipe(zq::symmetric::kCipherFamily, ctx);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoCipherClearKey(ZqCipherContext* ctx) noexcept {
    CipherAccess cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, cipher);
    if (zq::Failed(r)) return r;
    return cipher->ClearKey();
}

ZQ_RESULT CryptoCipherEncrypt(ZqCipherContext* ctx, const void* in, uint32_t inLength, const void* iv,
                              uint32_t ivLength, void* out, uint32_t* outLength) noexcept {
    return Run(zq::symmetric::operation::Encrypt, ctx, in, inLength, iv, ivLength, out, outLength);
}

ZQ_RESULT CryptoCipherDecrypt(ZqCipherContext* ctx, const void* in, uint32_t inLength, const void* iv,
                              uint32_t ivLength, void* out, uint32_t* outLength) noexcept {
    return Run(zq::symmetric::operation::Decrypt, ctx, in, inLength, iv, ivLength, out, outLength);
}

ZQ_RESULT CryptoCipherSetKey(ZqCipherContext* ctx, const void* key, uint32_t keyLength) noexcept {
    CipherAccess cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, cipher);
    if (zq::Failed(r)) return r;
    if (cipher.Touches(key, keyLength)) return ZQ_E_INVALID_ARG;
    return cipher->SetKey(ConstSpan(key, keyLength));
}

ZQ_RESULT CryptoCipherGetKey(ZqCipherContext* ctx, void* out, uint32_t* length) noexcept {
    CipherAccess cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, cipher);
    if (zq::Failed(r)) return r;
    if (length == nullptr || cipher.Touches(length, sizeof *length) || cipher.Touches(out, *length))
        return ZQ_E_INVALID_ARG;
    return cipher->GetKey(MutableSpan(out, *length), *length);
}

ZQ_RESULT CryptoCipherCompare(ZqCipherContext* a, ZqCipherContext* b) noexcept {
    CipherAccess x;
    ZQ_RESULT r = Enter(zq::kSlotOperation, a, x);
    if (zq::Failed(r)) return r;
    if (a == b) return ZQ_S_OK;
    CipherAccess y;
    r = y.Open(b);
    if (zq::Failed(r)) return r;
    return x->IsEqual(*y.get()) ? ZQ_S_OK : ZQ_S_FALSE;
}

ZQ_RESULT CryptoCipherGetInfo(ZqCipherContext* ctx, uint32_t selector, uint32_t* value) noexcept {
    CipherAccess cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, cipher);
    if (zq::Failed(r)) return r;
    if (value == nullptr || cipher.Touches(value, sizeof *value)) return ZQ_E_INVALID_ARG;
    const zq::symmetric::CipherTraits& t = cipher->GetTraits();
    switch (selector) {
        case ZQ_CIPHER_INFO_MIN_DATA: *value = t.minDataSize; break;
        case ZQ_CIPHER_INFO_DATA_GRANULARITY: *value = t.dataGranularity; break;
        case ZQ_CIPHER_INFO_MAX_IV: *value = t.maxIvSize; break;
        case ZQ_CIPHER_INFO_ALGORITHM: *value = t.algorithm; break;
        case ZQ_CIPHER_INFO_MODE: *value = t.mode; break;
        case ZQ_CIPHER_INFO_KEY_BITS: *value = t.keyBits; break;
        case ZQ_CIPHER_INFO_MAX_DATA: *value = t.maxDataSize; break;
        case ZQ_CIPHER_INFO_MIN_IV: *value = t.minIvSize; break;
        default: return ZQ_E_INVALID_ARG;
    }
    return ZQ_S_OK;
}

}  // extern "C"
