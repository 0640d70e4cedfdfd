// Slots 7 to 12, 16, 17 and 19, cipher contexts: one AES cipher object in the
// caller's buffer. The only state is whether the object holds a key; every
// encryption or decryption is complete in itself. The context frame's
// validation and creation (zq_cipher_context.h) are here too.
#include "zq_cipher_slots.h"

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

}  // namespace

ZQ_RESULT ValidateCipherContext(const void* ctx, ICipher** cipher) {
    const ZQ_RESULT r = ContextValidate(kCipherFamily, ctx);
    if (Failed(r)) return r;
    *cipher = static_cast<ICipher*>(LoadField<void*>(ctx, kCipherOffset));
    return ZQ_S_OK;
}

ZQ_RESULT CreateCipherContext(uint32_t algorithm, uint32_t mode, uint32_t keyBits, const void* key,
                              uint32_t keyLength, void* buffer, uint32_t* size, ZqCipherContext** out) {
    if (size == nullptr) return ZQ_E_INVALID_ARG;
    const CipherFactoryEntry* entry = ZQ_cipher_lookup(algorithm, mode, keyBits);
    if (entry == nullptr) return ZQ_E_INVALID_ARG;
    const uint32_t required = kHeadSize + entry->objectSize + layout::kFootTagSize;
    ZQ_RESULT r = ContextCheckSize(required, buffer, size);
    if (Failed(r)) return r;
    if (out == nullptr) return ZQ_E_INVALID_ARG;
    ContextZero(buffer, required);
    uint8_t* object = static_cast<uint8_t*>(buffer) + kHeadSize;
    ICipher* cipher = nullptr;
    r = entry->construct(object, entry->objectSize, &cipher);
    if (Failed(r)) return ContextAbandon(buffer, required, r);
    if (key != nullptr)
        r = cipher->SetKey(ConstSpan(key, keyLength));
    else if (keyLength != 0)
        r = ZQ_E_INVALID_ARG;
    if (Failed(r)) {
        cipher->~ICipher();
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
using zq::symmetric::ICipher;

// The module checks, then the context's frame.
inline ZQ_RESULT Enter(const zq::SlotDescriptor& d, const void* ctx, ICipher** cipher) {
    const ZQ_RESULT r = zq::SlotGuard(d);
    if (zq::Failed(r)) return r;
    return zq::symmetric::ValidateCipherContext(ctx, cipher);
}

inline ZQ_RESULT Run(zq::symmetric::operation::Type op, ZqCipherContext* ctx, const void* in, uint32_t inLength,
                     const void* iv, uint32_t ivLength, void* out, uint32_t* outLength) {
    ICipher* cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &cipher);
    if (zq::Failed(r)) return r;
    if (outLength == nullptr) return ZQ_E_INVALID_ARG;
    return cipher->Process(op, ConstSpan(in, inLength), ConstSpan(iv, ivLength), MutableSpan(out, *outLength),
                           *outLength);
}

}  // namespace

extern "C" {

ZQ_RESULT CryptoCipherCreate(uint32_t algorithm, uint32_t mode, uint32_t keyBits, const void* key, uint32_t keyLength,
                             void* buffer, uint32_t* size, ZqCipherContext** out) noexcept {
    const ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    return zq::symmetric::CreateCipherContext(algorithm, mode, keyBits, key, keyLength, buffer, size, out);
}

ZQ_RESULT CryptoCipherDestroy(ZqCipherContext* ctx) noexcept {
    ICipher* cipher;
    const ZQ_RESULT r = Enter(zq::kSlotDestroy, ctx, &cipher);
    if (zq::Failed(r)) return r;
    cipher->~ICipher();
    zq::ContextWipe(zq::symmetric::kCipherFamily, ctx);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoCipherClearKey(ZqCipherContext* ctx) noexcept {
    ICipher* cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &cipher);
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
    ICipher* cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &cipher);
    if (zq::Failed(r)) return r;
    return cipher->SetKey(ConstSpan(key, keyLength));
}

ZQ_RESULT CryptoCipherGetKey(ZqCipherContext* ctx, void* out, uint32_t* length) noexcept {
    ICipher* cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &cipher);
    if (zq::Failed(r)) return r;
    if (length == nullptr) return ZQ_E_INVALID_ARG;
    return cipher->GetKey(MutableSpan(out, *length), *length);
}

ZQ_RESULT CryptoCipherCompare(ZqCipherContext* a, ZqCipherContext* b) noexcept {
    ICipher* x;
    ZQ_RESULT r = Enter(zq::kSlotOperation, a, &x);
    if (zq::Failed(r)) return r;
    ICipher* y;
    r = zq::symmetric::ValidateCipherContext(b, &y);
    if (zq::Failed(r)) return r;
    return x->IsEqual(*y) ? ZQ_S_OK : ZQ_S_FALSE;
}

ZQ_RESULT CryptoCipherGetInfo(ZqCipherContext* ctx, uint32_t selector, uint32_t* value) noexcept {
    ICipher* cipher;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &cipher);
    if (zq::Failed(r)) return r;
    if (value == nullptr) return ZQ_E_INVALID_ARG;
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
