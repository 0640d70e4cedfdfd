// Slots 33 to 38, RNG contexts: a head record, the generator, the generator's state memory
// (none for CTR_DRBG, one digest state for Hash_DRBG, three for HMAC_DRBG)
// and the foot tag, all in the caller's buffer. Test mode is fixed at
// creation from the RNG-mode parameter.
#include "zq_rng_slots.h"

#include <cstddef>
#include <cstring>

#include "symmetric/zq_aes_block.h"
#include "zq_context.h"
#include "zq_drbg.h"
#include "zq_guard.h"
#include "zq_layout.h"
#include "zq_module_state.h"
#include "zq_record_access.h"
#include "zq_rng_context.h"
#include "zq_wipe.h"

using namespace zq::rng;
namespace aes = zq::symmetric::aes;

namespace {

// Head: tag, head size, RNG type, bits, total size, reserved region size,
// reserved region pointer, generator pointer, foot pointer.
constexpr uint32_t kOffRngType = 8;
constexpr uint32_t kOffBits = 12;
constexpr uint32_t kOffTotalSize = 16;
constexpr uint32_t kOffReservedSize = 20;
constexpr uint32_t kOffReservedPointer = 24;
constexpr uint32_t kOffGenerator = kOffReservedPointer + sizeof(void*);
constexpr uint32_t kOffFoot = kOffGenerator + sizeof(void*);
static_assert(kOffFoot + sizeof(void*) == zq::layout::kRngHeadSize, "RNG head record");

constexpr zq::ContextFamily kRngFamily{0x524E4348u, 0x524E4346u, zq::layout::kRngHeadSize,
                                       kOffTotalSize,  kOffGenerator, kOffFoot};

struct TypeRow {
    uint32_t rngType;
    uint32_t bits;
    int32_t type;
};

const TypeRow kTypes[] = {
    {ZQ_RNG_HASH_SHA1, 160, kDrbgTypeHashSha1},     {ZQ_RNG_HASH_SHA2, 224, kDrbgTypeHashSha224},
    {ZQ_RNG_HASH_SHA2, 256, kDrbgTypeHashSha256},   {ZQ_RNG_HASH_SHA2, 384, kDrbgTypeHashSha384},
    {ZQ_RNG_HASH_SHA2, 512, kDrbgTypeHashSha512},   {ZQ_RNG_HMAC_SHA1, 160, kDrbgTypeHmacSha1},
    {ZQ_RNG_HMAC_SHA2, 224, kDrbgTypeHmacSha224},   {ZQ_RNG_HMAC_SHA2, 256, kDrbgTypeHmacSha256},
    {ZQ_RNG_HMAC_SHA2, 384, kDrbgTypeHmacSha384},   {ZQ_RNG_HMAC_SHA2, 512, kDrbgTypeHmacSha512},
    {ZQ_RNG_CTR_AES, 128, kDrbgTypeCtrAes128},      {ZQ_RNG_CTR_AES, 256, kDrbgTypeCtrAes256},
    {ZQ_RNG_CTR_AES_DF, 128, kDrbgTypeCtrAes128},   {ZQ_RNG_CTR_AES_DF, 256, kDrbgTypeCtrAes256},
};

struct Resolved {
    int32_t type;
    uint32_t flags;
    uint32_t memoryLength;
};

// The digest behind a Hash_DRBG or HMAC_DRBG type number.
const ZQ_MD* DigestOf(int32_t type) {
    switch (type) {
        case kDrbgTypeHmacSha1: return ZQ_get_digestbytype(kDrbgTypeHashSha1);
        case kDrbgTypeHmacSha224: return ZQ_get_digestbytype(kDrbgTypeHashSha224);
        case kDrbgTypeHmacSha256: return ZQ_get_digestbytype(kDrbgTypeHashSha256);
        case kDrbgTypeHmacSha384: return ZQ_get_digestbytype(kDrbgTypeHashSha384);
        case kDrbgTypeHmacSha512: return ZQ_get_digestbytype(kDrbgTypeHashSha512);
        default: return ZQ_get_digestbytype(type);
    }
}

// DrbgResolve: type number, flags, state-memory length, and the limits
// record when one is asked for.
ZQ_RESULT DrbgResolve(uint32_t rngType, uint32_t bits, bool testMode, Resolved* r, RngLimits* limits) {
    const TypeRow* row = nullptr;
    for (const TypeRow& t : kTypes) {
        if (t.rngType == rngType && t.bits == bits) row = &t;
    }
    if (row == nullptr) return ZQ_E_NOT_IMPLEMENTED;
    r->type = row->type;
    r->flags = testMode ? ZQ_DRBG_FLAG_TEST : 0;
    if (rngType == ZQ_RNG_CTR_AES_DF) r->flags |= ZQ_DRBG_FLAG_USE_DF;
    const DrbgKind kind = DrbgKindOf(row->type);
    r->memoryLength = 0;
    if (kind != kDrbgKindCtr) {
        const ZQ_MD* md = DigestOf(row->type);
        if (md == nullptr) return ZQ_E_UNEXPECTED;
        r->memoryLength = kind == kDrbgKindHmac ? 3 * md->ctx_size : md->ctx_size;
    }
    if (limits == nullptr) return ZQ_S_OK;

    Drbg scratch;
    const int setup = DrbgSetup(&scratch, r->type, r->flags);
    ZQ_RESULT result = ZQ_S_OK;
    if (setup != 1) {
        result = ZQ_E_CRYPTO_FAILED;
    } else {
        const size_t testBlock = testMode ? 0 : scratch.blockLength;
        limits->minEntropy = static_cast<uint32_t>(DrbgEffectiveMinEntropy(&scratch, testBlock));
        limits->maxEntropy = static_cast<uint32_t>(DrbgEffectiveMaxEntropy(&scratch, testBlock));
        limits->minNonce = static_cast<uint32_t>(scratch.minNonce);
        limits->maxNonce = static_cast<uint32_t>(scratch.maxNonce);
        limits->maxPersonalization = static_cast<uint32_t>(scratch.maxPersonalization);
        limits->maxAdditionalInput = static_cast<uint32_t>(scratch.maxAdditionalInput);
        limits->blockLength = static_cast<uint32_t>(scratch.blockLength);
    }
    ZQ_wipe(&scratch, sizeof scratch);
    return result;
}

bool TestModeRequested() { return zq::module::RngMode() == ZQ_RNG_MODE_TEST; }

// The row of an (RNG type, bits) pair, nullptr for an unknown pair.
const TypeRow* FindType(uint32_t rngType, uint32_t bits) {
    size_t first = 0, count = 0;
    switch (rngType) {
        case ZQ_RNG_HASH_SHA1: first = 0, count = 1; break;
        case ZQ_RNG_HASH_SHA2: first = 1, count = 4; break;
        case ZQ_RNG_HMAC_SHA1: first = 5, count = 1; break;
        case ZQ_RNG_HMAC_SHA2: first = 6, count = 4; break;
        case ZQ_RNG_CTR_AES: first = 10, count = 2; break;
        case ZQ_RNG_CTR_AES_DF: first = 12, count = 2; break;
        default: return nullptr;
    }
    for (size_t i = first; i < first + count; ++i)
        if (kTypes[i].bits == bits) return &kTypes[i];
    return nullptr;
}

bool SameOperations(const void* ops, const DrbgMechanism& m) {
    using zq::LoadField;
    return LoadField<decltype(m.instantiate)>(ops, offsetof(DrbgMechanism, instantiate)) == m.instantiate &&
           LoadField<decltype(m.reseed)>(ops, offsetof(DrbgMechanism, reseed)) == m.reseed &&
           LoadField<decltype(m.generate)>(ops, offsetof(DrbgMechanism, generate)) == m.generate &&
           LoadField<decltype(m.uninstantiate)>(ops, offsetof(DrbgMechanism, uninstantiate)) == m.uninstantiate;
}

// The lengths and limits in the generator image, which size what the
// mechanisms copy and how far they read: each as the set-up writes it for
// the type and flags, and for CTR_DRBG the key length and the rounds of its
// two schedules as key set-up writes them. A generator that cannot run
// (neither ready nor due for reseeding) may hold them cleared.
bool ParametersAsSetUp(const uint8_t* g, int32_t type, uint32_t flags, const ZQ_MD* md) {
    using zq::LoadField;
    const int32_t status = LoadField<int32_t>(g, offsetof(Drbg, status));
    if (status < kDrbgUninstantiated || status > kDrbgError) return false;
    Drbg expected;  // only the type, the flags and the parameters are set and read
    expected.type = type;
    expected.flags = flags;
    if (!DrbgSetParameters(&expected, md == nullptr ? 0u : md->md_size)) return false;
    const auto same = [g, &expected](size_t offset) {
        return LoadField<size_t>(g, offset) == LoadField<size_t>(&expected, offset);
    };
    if (LoadField<uint32_t>(g, offsetof(Drbg, strength)) != expected.strength ||
        LoadField<uint32_t>(g, offsetof(Drbg, reseedInterval)) != expected.reseedInterval ||
        LoadField<size_t>(g, offsetof(Drbg, entropyBlockLength)) != expected.blockLength || !same(offsetof(Drbg, blockLength)) ||
        !same(offsetof(Drbg, maxRequest)) || !same(offsetof(Drbg, minEntropy)) || !same(offsetof(Drbg, maxEntropy)) ||
        !same(offsetof(Drbg, minNonce)) || !same(offsetof(Drbg, maxNonce)) ||
        !same(offsetof(Drbg, maxPersonalization)) || !same(offsetof(Drbg, maxAdditionalInput)) ||
        !same(offsetof(Drbg, seedLength)))
        return false;
    if (DrbgKindOf(type) != kDrbgKindCtr) return true;
    const bool runs = status == kDrbgReady || status == kDrbgReseedRequired;
    const auto exactOrCleared = [runs](size_t have, size_t want) { return have == want || (!runs && have == 0); };
    const uint8_t* state = g + offsetof(Drbg, state);
    const size_t keyLength = expected.state.ctr.keyLength;
    const auto rounds = [state](size_t schedule) {
        return static_cast<size_t>(LoadField<int>(state, schedule + offsetof(AES_KEY, rounds)));
    };
    const size_t want = static_cast<size_t>(aes::ScheduleRounds(static_cast<uint32_t>(keyLength)));
    return exactOrCleared(LoadField<size_t>(state, offsetof(CtrDrbgState, keyLength)), keyLength) &&
           exactOrCleared(rounds(offsetof(CtrDrbgState, ks)), want) &&
           exactOrCleared(rounds(offsetof(CtrDrbgState, dfKs)), (flags & ZQ_DRBG_FLAG_USE_DF) != 0 ? want : 0);
}

// The generator image behind the head (any alignment) as create left it for
// this type: the type number and flags, its lengths and limits, the
// mechanism's own operation table, and for the digest generators the method
// and every digest record bound to the state memory behind the generator.
// Nothing a slot calls, follows or sizes through the generator escapes this.
bool GeneratorIsAsBuilt(const uint8_t* g, const TypeRow& row, const ZQ_MD* md) {
    using zq::LoadField;
    if (LoadField<int32_t>(g, offsetof(Drbg, type)) != row.type) return false;
    const uint32_t df = row.rngType == ZQ_RNG_CTR_AES_DF ? ZQ_DRBG_FLAG_USE_DF : 0;
    const uint32_t flags = LoadField<uint32_t>(g, offsetof(Drbg, flags));
    if ((flags & ~ZQ_DRBG_FLAG_TEST) != df) return false;
    if (!ParametersAsSetUp(g, row.type, flags, md)) return false;
    const uint8_t* ops = g + offsetof(Drbg, ops);
    const uint8_t* state = g + offsetof(Drbg, state);
    const uint8_t* memory = g + sizeof(Drbg);
    switch (DrbgKindOf(row.type)) {
        case kDrbgKindCtr: return SameOperations(ops, kDrbgCtrMechanism);
        case kDrbgKindHash:
            return SameOperations(ops, kDrbgHashMechanism) &&
                   LoadField<const ZQ_MD*>(state, offsetof(HashDrbgState, md)) == md &&
                   ZQ_md_ctx_bound_to(state + offsetof(HashDrbgState, ctx), md, memory);
        case kDrbgKindHmac: {
            const uint8_t* h = state + offsetof(HmacDrbgState, hmac);
            return SameOperations(ops, kDrbgHmacMechanism) &&
                   LoadField<const ZQ_MD*>(state, offsetof(HmacDrbgState, md)) == md &&
                   LoadField<const ZQ_MD*>(h, offsetof(ZQ_HMAC_CTX, md)) == md &&
                   ZQ_md_ctx_bound_to(h + offsetof(ZQ_HMAC_CTX, i_ctx), md, memory) &&
                   ZQ_md_ctx_bound_to(h + offsetof(ZQ_HMAC_CTX, o_ctx), md, memory + md->ctx_size) &&
                   ZQ_md_ctx_bound_to(h + offsetof(ZQ_HMAC_CTX, md_ctx), md, memory + 2 * md->ctx_size);
        }
        default: return false;
    }
}

// Frame validation, the reserved-region rule of the RNG head, then the total
// size and the generator exactly as create wrote them for the head's type.
ZQ_RESULT Validate(const ZqRngContext* ctx) {
    const ZQ_RESULT r = zq::ContextValidate(kRngFamily, ctx);
    if (zq::Failed(r)) return r;
    const uint32_t regionSize = zq::LoadField<uint32_t>(ctx, kOffReservedSize);
    const uintptr_t region = reinterpret_cast<uintptr_t>(zq::LoadField<void*>(ctx, kOffReservedPointer));
    if (regionSize == 0) {
        if (region != 0) return ZQ_E_INVALID_ARG;
    } else {
        const uintptr_t base = reinterpret_cast<uintptr_t>(ctx);
        const uintptr_t generator = reinterpret_cast<uintptr_t>(zq::ContextObject(kRngFamily, ctx));
        if (region == 0 || region < base + kRngFamily.headSize) return ZQ_E_INVALID_ARG;
        if (region > generator || generator - region < regionSize) return ZQ_E_INVALID_ARG;
    }
    const TypeRow* row = FindType(zq::LoadField<uint32_t>(ctx, kOffRngType), zq::LoadField<uint32_t>(ctx, kOffBits));
    if (row == nullptr) return ZQ_E_INVALID_ARG;
    const ZQ_MD* md = nullptr;
    uint32_t memoryLength = 0;
    const DrbgKind kind = DrbgKindOf(row->type);
    if (kind != kDrbgKindCtr) {
        md = DigestOf(row->type);
        if (md == nullptr) return ZQ_E_INVALID_ARG;
        memoryLength = kind == kDrbgKindHmac ? 3 * md->ctx_size : md->ctx_size;
    }
    const uint32_t required =
        zq::layout::kRngHeadSize + zq::layout::kDrbgSize + memoryLength + zq::layout::kFootTagSize;
    if (!zq::ContextHasTotal(kRngFamily, ctx, required)) return ZQ_E_INVALID_ARG;
    const uint8_t* g = reinterpret_cast<const uint8_t*>(ctx) + zq::layout::kRngHeadSize;
    return GeneratorIsAsBuilt(g, *row, md) ? ZQ_S_OK : ZQ_E_INVALID_ARG;
}

// Whether an argument range lies inside a validated context.
bool Touches(const ZqRngContext* ctx, const void* p, size_t length) {
    return zq::ContextTouches(ctx, zq::LoadField<uint32_t>(ctx, kOffTotalSize), p, length);
}

// The generator of a context, reached through a RecordAccess: it holds no
// pointer to itself, only to its state memory, so an aligned copy works.
using GeneratorAccess = zq::RecordAccess<Drbg>;

void* GeneratorOf(ZqRngContext* ctx) { return zq::ContextObject(kRngFamily, ctx); }

ZQ_RESULT Enter(ZqRngContext* ctx, const zq::SlotDescriptor& slot) {
    const ZQ_RESULT r = zq::SlotGuard(slot);
    return zq::Failed(r) ? r : Validate(ctx);
}

}  // namespace

namespace zq {
namespace rng {

bool ContextTouches(const ZqRngContext* ctx, const void* p, size_t length) {
    return zq::Succeeded(Validate(ctx)) && Touches(ctx, p, length);
}

}  // namespace rng
}  // namespace zq

extern "C" {

ZQ_RESULT CryptoRngCreate(uint32_t rngType, uint32_t bits, const void* entropy, uint32_t entropyLength,
                          const void* nonce, uint32_t nonceLength, const void* personalization,
                          uint32_t personalizationLength, void* buffer, uint32_t* size, ZqRngContext** out) noexcept {
    ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    const bool testMode = TestModeRequested();
    if (size == nullptr || (entropy == nullptr && entropyLength != 0) || (nonce == nullptr && nonceLength != 0) ||
        (personalization == nullptr && personalizationLength != 0)) {
        return ZQ_E_INVALID_ARG;
    }
    Resolved resolved;
    r = DrbgResolve(rngType, bits, testMode, &resolved, nullptr);
    if (zq::Failed(r)) return r;
    const uint32_t required = zq::layout::kRngHeadSize + zq::layout::kDrbgSize + resolved.memoryLength +
                              zq::layout::kFootTagSize;
    r = zq::ContextCheckSize(required, buffer, size);
    if (zq::Failed(r)) return r;
    if (out == nullptr) return ZQ_E_INVALID_ARG;
    // Zeroing the buffer would destroy inputs inside it (a stuck entropy
    // source in normal mode, a generator from zeros in test mode); the size
    // and handle written at the end would land in the context.
    if (zq::ContextTouches(buffer, required, entropy, entropyLength) ||
        zq::ContextTouches(buffer, required, nonce, nonceLength) ||
        zq::ContextTouches(buffer, required, personalization, personalizationLength) ||
        !zq::ContextOutputsClear(buffer, required, size, out)) {
        return ZQ_E_INVALID_ARG;
    }

    zq::ContextZero(buffer, required);
    uint8_t* base = static_cast<uint8_t*>(buffer);
    uint8_t* where = base + zq::layout::kRngHeadSize;
    void* memory = resolved.memoryLength != 0 ? where + zq::layout::kDrbgSize : nullptr;
    GeneratorAccess d(where);
    r = DrbgInit(d.get(), resolved.type, resolved.flags, memory, resolved.memoryLength);
    if (zq::Succeeded(r)) {
        r = DrbgInstantiate(d.get(), entropy, entropyLength, nonce, nonceLength, personalization,
                            personalizationLength);
    }
    d.End(zq::Failed(r));
    if (zq::Failed(r)) {
        // No context came of it; what the mechanism may have derived is not left behind.
        return zq::ContextAbandon(buffer, required, r);
    }
    zq::ContextSeal(kRngFamily, buffer, required, where);
    zq::StoreField<uint32_t>(buffer, kOffRngType, rngType);
    zq::StoreField<uint32_t>(buffer, kOffBits, bits);
    return zq::ContextPublish(buffer, required, size, out);
}

ZQ_RESULT CryptoRngGetLimits(uint32_t rngType, uint32_t bits, RngLimits* limits) noexcept {
    const ZQ_RESULT r = zq::SlotGuard(zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (limits == nullptr) return ZQ_E_INVALID_ARG;
    Resolved resolved;
    return DrbgResolve(rngType, bits, TestModeRequested(), &resolved, limits);
}

ZQ_RESULT CryptoRngReseed(ZqRngContext* ctx, const void* entropy, uint32_t entropyLength,
                          const void* additionalInput, uint32_t additionalInputLength) noexcept {
    const ZQ_RESULT r = Enter(ctx, zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if ((entropy == nullptr && entropyLength != 0) || (additionalInput == nullptr && additionalInputLength != 0)) {
        return ZQ_E_INVALID_ARG;
    }
    // The generator's state is rewritten while the inputs are read.
    if (Touches(ctx, entropy, entropyLength) || Touches(ctx, additionalInput, additionalInputLength))
        return ZQ_E_INVALID_ARG;
    GeneratorAccess d(GeneratorOf(ctx));
    return DrbgReseed(d.get(), entropy, entropyLength, additionalInput, additionalInputLength);
}

ZQ_RESULT CryptoRngDestroy(ZqRngContext* ctx) noexcept {
    const ZQ_RESULT r = Enter(ctx, zq::kSlotDestroy);
    if (zq::Failed(r)) return r;
    {
        GeneratorAccess d(GeneratorOf(ctx));
        DrbgUninstantiate(d.get());
        d.End(true);
    }
    zq::ContextWipe(kRngFamily, ctx);
    return ZQ_S_OK;
}

ZQ_RESULT CryptoRngGenerate(ZqRngContext* ctx, const void* additionalInput, uint32_t additionalInputLength,
                            uint32_t outLength, void* out, uint32_t* remaining) noexcept {
    ZQ_RESULT r = Enter(ctx, zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (outLength == 0 || out == nullptr) return ZQ_E_INVALID_ARG;
    // Neither the output nor the additional input may lie in the context, and
    // the output may not overlap the additional input, which HMAC_DRBG reads
    // again after the output is written.
    if (Touches(ctx, out, outLength) || Touches(ctx, additionalInput, additionalInputLength) ||
        (remaining != nullptr && Touches(ctx, remaining, sizeof *remaining)) ||
        zq::RangesOverlap(out, outLength, additionalInput, additionalInputLength)) {
        return ZQ_E_INVALID_ARG;
    }
    uint32_t left = 0;
    GeneratorAccess d(GeneratorOf(ctx));
    r = DrbgGenerate(d.get(), 0, additionalInput, additionalInputLength, outLength, out, &left);
    if (zq::Failed(r)) return r;
    if (remaining != nullptr) *remaining = left;
    return ZQ_S_OK;
}

ZQ_RESULT CryptoRngGetInfo(ZqRngContext* ctx, uint32_t selector, uint32_t* value) noexcept {
    const ZQ_RESULT r = Enter(ctx, zq::kSlotOperation);
    if (zq::Failed(r)) return r;
    if (value == nullptr || Touches(ctx, value, sizeof *value)) return ZQ_E_INVALID_ARG;
    GeneratorAccess access(GeneratorOf(ctx));
    const Drbg* d = access.get();
    switch (selector) {
        case ZQ_RNG_INFO_STRENGTH: *value = d->strength; break;
        case ZQ_RNG_INFO_RESEED_INTERVAL: *value = d->reseedInterval; break;
        case ZQ_RNG_INFO_RESEED_COUNTER: *value = d->reseedCounter; break;
        case ZQ_RNG_INFO_MIN_ENTROPY: *value = static_cast<uint32_t>(d->minEntropy); break;
        case ZQ_RNG_INFO_MAX_ENTROPY: *value = static_cast<uint32_t>(d->maxEntropy); break;
        case ZQ_RNG_INFO_MIN_NONCE: *value = static_cast<uint32_t>(d->minNonce); break;
        case ZQ_RNG_INFO_MAX_NONCE: *value = static_cast<uint32_t>(d->maxNonce); break;
        case ZQ_RNG_INFO_MAX_PERS: *value = static_cast<uint32_t>(d->maxPersonalization); break;
        case ZQ_RNG_INFO_MAX_ADIN: *value = static_cast<uint32_t>(d->maxAdditionalInput); break;
        case ZQ_RNG_INFO_BLOCK_LENGTH: *value = static_cast<uint32_t>(d->blockLength); break;
        default: return ZQ_E_INVALID_ARG;
    }
    return ZQ_S_OK;
}

}  // extern "C"
