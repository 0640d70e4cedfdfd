// Slots 21 to 26, MAC contexts: HMAC in the caller's buffer. The HMAC record
// follows the head, then the inner, outer and working state areas, each bound
// not owned; the key block stays in the record so a MAC restarts without the
// key. The context access PBKDF2 shares (zq_mac_context.h) is here too.
#include "zq_mac_slots.h"

#include "zq_context.h"
#include "zq_guard.h"
#include "zq_mac_context.h"
#include "zq_record_access.h"

namespace {

using zq::LoadField;
using zq::StoreField;

constexpr uint32_t kHeadSize = zq::layout::kMacHeadSize;
constexpr uint32_t kFamilyOffset = 8;
constexpr uint32_t kVariantOffset = 12;
constexpr uint32_t kBitsOffset = 20;
constexpr uint32_t kTotalOffset = 24;
constexpr uint32_t kStateOffset = 28;
constexpr uint32_t kHmacOffset = 32;
constexpr uint32_t kFootOffset = kHmacOffset + sizeof(void*);
static_assert(kFootOffset + sizeof(void*) == kHeadSize, "MAC head record");

constexpr zq::ContextFamily kMacFamily = {0x4D414348u, 0x4D414346u, kHeadSize, kTotalOffset, kHmacOffset, kFootOffset};

using Record = zq::RecordAccess<ZQ_HMAC_CTX>;

// Key lengths become signed 32-bit counts below.
constexpr uint32_t kMaxCount = 0x7FFFFFFFu;

// The length a context of this method takes.
uint32_t Required(const ZQ_MD* md) {
    return kHeadSize + static_cast<uint32_t>(sizeof(ZQ_HMAC_CTX)) + 3 * md->ctx_size + zq::layout::kFootTagSize;
}

// Validation: the frame, the state, the method the head names, and the HMAC
// record exactly as create bound it: that method, and its inner, outer and
// working digest states bound to the three areas behind the record, in this
// order. The HMAC record's address on success.
ZQ_RESULT ValidateFrame(const void* ctx, void** hmac) {
    const ZQ_RESULT r = zq::ContextValidate(kMacFamily, ctx);
    if (zq::Failed(r)) return r;
    if (!zq::ContextStateValid(LoadField<uint32_t>(ctx, kStateOffset))) return ZQ_E_INVALID_ARG;
    const ZQ_MD* md = ZQ_mac_lookup(LoadField<uint32_t>(ctx, kFamilyOffset), LoadField<uint32_t>(ctx, kVariantOffset),
                                    LoadField<uint32_t>(ctx, kBitsOffset));
    if (md == nullptr || !zq::ContextHasTotal(kMacFamily, ctx, Required(md))) return ZQ_E_INVALID_ARG;
    const uint8_t* where = static_cast<const uint8_t*>(ctx) + kHeadSize;
    const uint8_t* areas = where + sizeof(ZQ_HMAC_CTX);
    if (LoadField<const ZQ_MD*>(where, offsetof(ZQ_HMAC_CTX, md)) != md ||
        !ZQ_md_ctx_bound_to(where + offsetof(ZQ_HMAC_CTX, i_ctx), md, areas) ||
        !ZQ_md_ctx_bound_to(where + offsetof(ZQ_HMAC_CTX, o_ctx), md, areas + md->ctx_size) ||
        !ZQ_md_ctx_bound_to(where + offsetof(ZQ_HMAC_CTX, md_ctx), md, areas + 2 * md->ctx_size)) {
        return ZQ_E_INVALID_ARG;
    }
    *hmac = const_cast<uint8_t*>(where);
    return ZQ_S_OK;
}

ZQ_RESULT Enter(const zq::SlotDescriptor& d, const void* ctx, void** hmac) {
    const ZQ_RESULT r = zq::SlotGuard(d);
    if (zq::Failed(r)) return r;
    return ValidateFrame(ctx, hmac);
}

}  // namespace

namespace zq {
namespace digest {
namespace mac {

ZQ_RESULT Open(ZqMacContext* ctx, void** hmac) {
    return ValidateFrame(ctx, hmac);
}
void SetState(ZqMacContext* ctx, uint32_t state) { StoreField<uint32_t>(ctx, kStateOffset, state); }
bool Touches(const ZqMacContext* ctx, const void* p, size_t length) {
    return zq::ContextTouches(ctx, LoadField<uint32_t>(ctx, kTotalOffset), p, length);
}

}  // namespace mac
}  // namespace digest
}  // namespace zq

extern "C" {

ZQ_RESULT CryptoMacCreate(uint32_t family, uint32_t variant, uint32_t bits, const void* key, uint32_t keyLength,
                          void* buffer, uint32_t* size, ZqMacContext** out) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    const ZQ_MD* md = ZQ_mac_lookup(family, variant, bits);
    if (md == nullptr || size == nullptr) return ZQ_E_INVALID_ARG;
    const uint32_t required = Required(md);
    r = zq::ContextCheckSize(required, buffer, size);
    if (zq::Failed(r)) return r;
    if (out == nullptr || (key == nullptr && keyLength != 0)) return ZQ_E_INVALID_ARG;
    // Zeroing the buffer would destroy a key inside it; the size and handle
    // written at the end would land in the context.
    if (zq::ContextTouches(buffer, required, key, keyLength) || !zq::ContextOutputsClear(buffer, required, size, out))
        return ZQ_E_INVALID_ARG;
    zq::ContextZero(buffer, required);
    if (keyLength > kMaxCount) return zq::ContextAbandon(buffer, required, ZQ_E_INVALID_ARG);
    uint8_t* base = static_cast<uint8_t*>(buffer);
    void* record = base + kHeadSize;
    uint8_t* areas = base + kHeadSize + sizeof(ZQ_HMAC_CTX);
    int keyed = 0;
    {
        Record rec(record);
        ZQ_HMAC_CTX* h = rec.get();
        h->md = md;
        ZQ_md_ctx_bind(md, &h->i_ctx, areas);
        ZQ_md_ctx_bind(md, &h->o_ctx, areas + md->ctx_size);
        ZQ_md_ctx_bind(md, &h->md_ctx, areas + 2 * md->ctx_size);
        // A null key leaves the zeroed key block: the empty key.
        keyed = ZQ_hmac_init(h, key, static_cast<int>(keyLength));
    }
    // The key block and pads may be in the buffer by now.
    if (!keyed) return zq::ContextAbandon(buffer, required, ZQ_E_CRYPTO_FAILED);
    zq::ContextSeal(kMacFamily, buffer, required, record);
    StoreField<uint32_t>(buffer, kFamilyOffset, family);
    StoreField<uint32_t>(buffer, kVariantOffset, variant);
    StoreField<uint32_t>(buffer, kBitsOffset, bits);
    StoreField<uint32_t>(buffer, kStateOffset, zq::kCtxFresh);
    return zq::ContextPublish(buffer, required, size, out);
}

ZQ_RESULT CryptoMacInit(ZqMacContext* ctx, const void* key, uint32_t keyLength) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &where);
    if (zq::Failed(r)) return r;
    Record rec(where);
    ZQ_HMAC_CTX* h = rec.get();
    if (key == nullptr && keyLength != 0) return ZQ_E_INVALID_ARG;
    if (keyLength > kMaxCount) return ZQ_E_INVALID_ARG;
    // The new key is read while the key block and the pads it replaces are written.
    if (zq::digest::mac::Touches(ctx, key, keyLength)) return ZQ_E_INVALID_ARG;
    // Without a key the inner and outer states already hold the stored key's pads.
    const int ok = key == nullptr ? ZQ_hmac_restart(h) : ZQ_hmac_init(h, key, static_cast<int>(keyLength));
    if (!ok) return ZQ_E_CRYPTO_FAILED;
    StoreField<uint32_t>(ctx, kStateOffset, zq::kCtxFresh);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoMacDestroy(ZqMacContext* ctx) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotDestroy, ctx, &where);
    if (zq::Failed(r)) return r;
    Record rec(where);
    ZQ_HMAC_CTX* h = rec.get();
    ZQ_md_ctx_release(&h->i_ctx);
    ZQ_md_ctx_release(&h->o_ctx);
    ZQ_md_ctx_release(&h->md_ctx);
    ZQ_hmac_cleanup(h);
    rec.Discard();
    zq::ContextWipe(kMacFamily, ctx);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoMacUpdate(ZqMacContext* ctx, const void* data, uint32_t length) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &where);
    if (zq::Failed(r)) return r;
    Record rec(where);
    ZQ_HMAC_CTX* h = rec.get();
    if (length == 0) return ZQ_S_FALSE;
    if (data == nullptr || zq::digest::mac::Touches(ctx, data, length)) return ZQ_E_INVALID_ARG;
    if (!zq::ContextStateAcceptsData(LoadField<uint32_t>(ctx, kStateOffset))) return ZQ_E_INVALID_STATE;
    if (!ZQ_hmac_update(h, data, length)) return ZQ_E_CRYPTO_FAILED;
    StoreField<uint32_t>(ctx, kStateOffset, zq::kCtxUpdated);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoMacFinal(ZqMacContext* ctx, void* out, uint32_t outLength) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &where);
    if (zq::Failed(r)) return r;
    Record rec(where);
    ZQ_HMAC_CTX* h = rec.get();
    if (out == nullptr || zq::digest::mac::Touches(ctx, out, outLength)) return ZQ_E_INVALID_ARG;
    // The length before the state, unlike the digest final; a 32-bit product.
    if (static_cast<uint32_t>(outLength * 8u) != LoadField<uint32_t>(ctx, kBitsOffset)) return ZQ_E_INVALID_ARG;
    if (!zq::ContextStateAcceptsData(LoadField<uint32_t>(ctx, kStateOffset))) return ZQ_E_INVALID_STATE;
    if (!ZQ_hmac_final(h, static_cast<unsigned char*>(out), nullptr)) return ZQ_E_CRYPTO_FAILED;
    StoreField<uint32_t>(ctx, kStateOffset, zq::kCtxFinished);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoMacGetInfo(ZqMacContext* ctx, uint32_t selector, uint32_t* value) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &where);
    if (zq::Failed(r)) return r;
    if (value == nullptr || zq::digest::mac::Touches(ctx, value, sizeof *value)) return ZQ_E_INVALID_ARG;
    switch (selector) {
        case ZQ_MAC_INFO_FAMILY: *value = LoadField<uint32_t>(ctx, kFamilyOffset); return ZQ_S_OK;
        case ZQ_MAC_INFO_VARIANT: *value = LoadField<uint32_t>(ctx, kVariantOffset); return ZQ_S_OK;
        case ZQ_MAC_INFO_BITS: *value = LoadField<uint32_t>(ctx, kBitsOffset); return ZQ_S_OK;
        default: return ZQ_E_INVALID_ARG;
    }
}

}  // extern "C"
