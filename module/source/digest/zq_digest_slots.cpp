// Slots 27 to 32, digest contexts: one running digest in the caller's buffer, bound to a
// state area inside it (not owned, so nothing is ever allocated or freed),
// under the fresh / updated / finished machine of the context frame.
#include "zq_digest_slots.h"

#include "zq_context.h"
#include "zq_guard.h"
#include "zq_ossl_utl_md.h"
#include "zq_record_access.h"

namespace {

using zq::LoadField;
using zq::StoreField;

constexpr uint32_t kHeadSize = zq::layout::kDigestHeadSize;
constexpr uint32_t kFamilyOffset = 8;
constexpr uint32_t kBitsOffset = 12;
constexpr uint32_t kTotalOffset = 16;
constexpr uint32_t kStateOffset = 20;
constexpr uint32_t kMdCtxOffset = 24;
constexpr uint32_t kFootOffset = kMdCtxOffset + sizeof(void*);
static_assert(kFootOffset + sizeof(void*) == kHeadSize, "digest head record");

constexpr zq::ContextFamily kDigestFamily = {0x4D444348u, 0x4D444346u, kHeadSize,
                                             kTotalOffset, kMdCtxOffset, kFootOffset};

using Record = zq::RecordAccess<ZQ_MD_CTX>;

// The length a context of this method takes.
uint32_t Required(const ZQ_MD* md) {
    return kHeadSize + static_cast<uint32_t>(sizeof(ZQ_MD_CTX)) + md->ctx_size + zq::layout::kFootTagSize;
}

// Validation: the frame, the state, the method the head names, and the
// record exactly as create bound it to that method and to the state area
// behind it. A head relabelled to another digest no longer matches the
// record's method. The record's address on success.
ZQ_RESULT ValidateFrame(const void* ctx, void** record) {
    const ZQ_RESULT r = zq::ContextValidate(kDigestFamily, ctx);
    if (zq::Failed(r)) return r;
    if (!zq::ContextStateValid(LoadField<uint32_t>(ctx, kStateOffset))) return ZQ_E_INVALID_ARG;
    const ZQ_MD* md = ZQ_digest_lookup(LoadField<uint32_t>(ctx, kFamilyOffset), LoadField<uint32_t>(ctx, kBitsOffset),
                                       nullptr);
    if (md == nullptr || !zq::ContextHasTotal(kDigestFamily, ctx, Required(md))) return ZQ_E_INVALID_ARG;
    const uint8_t* where = static_cast<const uint8_t*>(ctx) + kHeadSize;
    if (!ZQ_md_ctx_bound_to(where, md, where + sizeof(ZQ_MD_CTX))) return ZQ_E_INVALID_ARG;
    *record = const_cast<uint8_t*>(where);
    return ZQ_S_OK;
}

// Whether an argument range lies inside a validated context.
bool Touches(const void* ctx, const void* p, size_t length) {
    return zq::ContextTouches(ctx, LoadField<uint32_t>(ctx, kTotalOffset), p, length);
}

// The guard and the frame checks every slot but create begins with.
ZQ_RESULT Enter(const zq::SlotDescriptor& d, const void* ctx, void** record) {
    const ZQ_RESULT r = zq::SlotGuard(d);
    if (zq::Failed(r)) return r;
    return ValidateFrame(ctx, record);
}


}  // namespace

extern "C" {

ZQ_RESULT CryptoDigestCreate(uint32_t family, uint32_t bits, void* buffer, uint32_t* size,
                             ZqDigestContext** out) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    uint32_t expected = 0;
    const ZQ_MD* md = ZQ_digest_lookup(family, bits, &expected);
    if (md == nullptr || size == nullptr) return ZQ_E_INVALID_ARG;
    const uint32_t required = Required(md);
    if (md->ctx_size > expected || md->ctx_size + 16 < expected) return ZQ_E_UNEXPECTED;
    r = zq::ContextCheckSize(required, buffer, size);
    if (zq::Failed(r)) return r;
    if (out == nullptr || !zq::ContextOutputsClear(buffer, required, size, out)) return ZQ_E_INVALID_ARG;
    zq::ContextZero(buffer, required);
    uint8_t* base = static_cast<uint8_t*>(buffer);
    void* record = base + kHeadSize;
    int started = 0;
    {
        Record rec(record);
        ZQ_md_ctx_bind(md, rec.get(), base + kHeadSize + sizeof(ZQ_MD_CTX));
        started = ZQ_digestinit(rec.get(), md);
    }
    if (!started) return zq::ContextAbandon(buffer, required, ZQ_E_UNEXPECTED);
    zq::ContextSeal(kDigestFamily, buffer, required, record);
    StoreField<uint32_t>(buffer, kFamilyOffset, family);
    StoreField<uint32_t>(buffer, kBitsOffset, bits);
    StoreField<uint32_t>(buffer, kStateOffset, zq::kCtxFresh);
    return zq::ContextPublish(buffer, required, size, out);
}

ZQ_RESULT CryptoDigestReset(ZqDigestContext* ctx) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &where);
    if (zq::Failed(r)) return r;
    Record md(where);
    if (LoadField<uint32_t>(ctx, kStateOffset) == zq::kCtxFresh) return ZQ_S_FALSE;
    if (!ZQ_digestinit(md.get(), md->digest)) return ZQ_E_UNEXPECTED;
    StoreField<uint32_t>(ctx, kStateOffset, zq::kCtxFresh);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoDigestDestroy(ZqDigestContext* ctx) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotDestroy, ctx, &where);
    if (zq::Failed(r)) return r;
    Record md(where);
    ZQ_md_ctx_release(md.get());
    ZQ_md_ctx_cleanup(md.get());
    md.Discard();
    zq::ContextWipe(kDigestFamily, ctx);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoDigestUpdate(ZqDigestContext* ctx, const void* data, uint32_t length) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &where);
    if (zq::Failed(r)) return r;
    Record md(where);
    if (length == 0) return ZQ_S_FALSE;
    // Data inside the context would change while it is absorbed.
    if (data == nullptr || Touches(ctx, data, length)) return ZQ_E_INVALID_ARG;
    if (!zq::ContextStateAcceptsData(LoadField<uint32_t>(ctx, kStateOffset))) return ZQ_E_INVALID_STATE;
    if (!ZQ_digestupdate(md.get(), data, length)) return ZQ_E_CRYPTO_FAILED;
    StoreField<uint32_t>(ctx, kStateOffset, zq::kCtxUpdated);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoDigestFinal(ZqDigestContext* ctx, void* out, uint32_t outLength) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &where);
    if (zq::Failed(r)) return r;
    Record md(where);
    if (out == nullptr || outLength == 0 || Touches(ctx, out, outLength)) return ZQ_E_INVALID_ARG;
    // The state comes before the length here; the MAC final checks the other way round.
    if (!zq::ContextStateAcceptsData(LoadField<uint32_t>(ctx, kStateOffset))) return ZQ_E_INVALID_STATE;
    if (outLength != md->digest->md_size) return ZQ_E_INVALID_ARG;
    if (!ZQ_digestfinal(md.get(), static_cast<unsigned char*>(out), nullptr)) return ZQ_E_CRYPTO_FAILED;
    StoreField<uint32_t>(ctx, kStateOffset, zq::kCtxFinished);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoDigestGetInfo(ZqDigestContext* ctx, uint32_t selector, uint32_t* value) noexcept {
    void* where = nullptr;
    const ZQ_RESULT r = Enter(zq::kSlotOperation, ctx, &where);
    if (zq::Failed(r)) return r;
    if (value == nullptr || Touches(ctx, value, sizeof *value)) return ZQ_E_INVALID_ARG;
    switch (selector) {
        case ZQ_DIGEST_INFO_BITS: *value = LoadField<uint32_t>(ctx, kBitsOffset); return ZQ_S_OK;
        case ZQ_DIGEST_INFO_FAMILY: *value = LoadField<uint32_t>(ctx, kFamilyOffset); return ZQ_S_OK;
        default: return ZQ_E_INVALID_ARG;
    }
}

}  // extern "C"
