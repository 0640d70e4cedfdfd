// The generic generator steps of SP 800-90A (instantiate, reseed, generate,
// uninstantiate) around the selected mechanism, the limits, and the two
// continuous tests. Outside test mode every entropy input carries one extra
// leading block that only serves as the reference of the entropy test, and
// the first output block after instantiation is kept as the reference of
// the output test instead of being returned.
#include "zq_drbg.h"

#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "zq_ct_compare.h"
#include "zq_module_state.h"
#include "zq_wipe.h"

namespace zq {
namespace rng {

namespace {

#ifdef ZQ_TEST_HOOKS
// One-shot request shared by every generator in the process. Setting it twice before a test runs
// still spoils only one test.
std::atomic<int> g_repeatNext{0};
// The exchange reads and clears in one step, so when two generators race for the request only one
// of them takes it.
bool TakeRepeatHook() { return g_repeatNext.exchange(0, std::memory_order_relaxed) != 0; }
#else
// A constant false lets the branches that depend on the hook fold away in builds without it.
constexpr bool TakeRepeatHook() { return false; }
#endif

// Keeps sums of a limit and a test block within the module maximum: 0x7FFFFFF0 + 16 comes back as
// 0x7FFFFFF0.
size_t CapLimit(size_t v) { return v > kDrbgLimitMax ? kDrbgLimitMax : v; }

// Output blocks compare in constant time a word at a time (zq::CtEqualWords).
static_assert(kDrbgMaxBlock % 4 == 0, "block lengths are whole words");

// The CTR_DRBG runs: is any 16-byte block equal to the one before it (the
// first against `previous`)? Every pair is compared, without early exit.
inline bool RunHasEqualNeighbours(const uint8_t* previous, const uint8_t* blocks, size_t count) {
#if defined(__SSE2__)
    // A pair is equal exactly when all 16 byte lanes match (mask 0xFFFF);
    // mask + 1 then carries into bit 16, which no other mask reaches.
    __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous));
    uint32_t found = 0;
    for (size_t i = 0; i < count; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i));
        // Masks are collected with OR, not added up: an unequal pair gives at most 0xFFFE + 1 =
        // 0xFFFF, so no number of such pairs can set bit 16.
        found |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, p))) + 1;
        p = x;
    }
    return (found & 0x10000u) != 0;
#else
    uint64_t p0, p1;
    std::memcpy(&p0, previous, 8);
    std::memcpy(&p1, previous + 8, 8);
    int equal = 0;
    for (size_t i = 0; i < count; ++i) {
        uint64_t x0, x1;
        std::memcpy(&x0, blocks + 16 * i, 8);
        std::memcpy(&x1, blocks + 16 * i + 8, 8);
        // Both halves must have a zero XOR for the pair to count. The result is ORed in, so a
        // later unequal pair cannot clear an earlier match.
        equal |= ((x0 ^ p0) | (x1 ^ p1)) == 0;
        p0 = x0;
        p1 = x1;
    }
    return equal != 0;
#endif
}

#if defined(__SSE2__)
// The same for the digest generators' blocks, b a multiple of 16: a pair is
// equal when every 16-byte piece is (the masks ANDed are 0xFFFF).
inline bool RunHasEqualNeighboursWide(const uint8_t* previous, const uint8_t* blocks, size_t count, size_t b) {
    uint32_t found = 0;
    const uint8_t* p = previous;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* x = blocks + b * i;
        // Starts with all lanes equal. One differing piece clears bits for good, and the + 1 below
        // then stays under bit 16.
        uint32_t all = 0xFFFF;
        for (size_t j = 0; j < b; j += 16) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
            all &= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(u, w)));
        }
        found |= all + 1;
        p = x;
    }
    return (found & 0x10000u) != 0;
}
#endif

// Latches the module-wide error state, then returns the 0 that the block tests hand on as their
// own failure. DrbgGenerate later asks for that state to choose its result code.
int FailOutputTest() {
    zq::module::EnterErrorState();
    return 0;
}

}  // namespace

DrbgKind DrbgKindOf(int32_t type) {
    switch (type) {
        case kDrbgTypeHashSha1:
        case kDrbgTypeHashSha224:
        case kDrbgTypeHashSha256:
        case kDrbgTypeHashSha384:
        case kDrbgTypeHashSha512: return kDrbgKindHash;
        case kDrbgTypeHmacSha1:
        case kDrbgTypeHmacSha224:
        case kDrbgTypeHmacSha256:
        case kDrbgTypeHmacSha384:
        case kDrbgTypeHmacSha512: return kDrbgKindHmac;
        case kDrbgTypeCtrAes128:
        case kDrbgTypeCtrAes256: return kDrbgKindCtr;
        default: return kDrbgKindNone;
    }
}

// The digest length matters only to the digest kinds. CTR takes everything from type and flags,
// which is why its setup can pass 0 here.
bool DrbgSetParameters(Drbg* d, uint32_t mdSize) {
    switch (DrbgKindOf(d->type)) {
        // Hash_DRBG seedlen: 440 bits up to 256-bit digests, 888 above;
        // HMAC_DRBG's is the digest length (SP 800-90A, table 2).
        case kDrbgKindHash: DrbgSetDigestParameters(d, mdSize, mdSize <= 32 ? 55 : 111); return true;
        case kDrbgKindHmac: DrbgSetDigestParameters(d, mdSize, mdSize); return true;
        case kDrbgKindCtr: return ZQ_drbg_ctr_parameters(d) == 1;
        default: return false;
    }
}

// The type and flags must be in place before the mechanism setup runs, because the parameters are
// derived from them. Zeroing the object also clears lastBlockValid, so the first block after a
// fresh setup becomes the reference.
int DrbgSetup(Drbg* d, int32_t type, uint32_t flags) {
    std::memset(d, 0, sizeof *d);
    d->type = type;
    d->flags = flags;
    d->status = kDrbgUninstantiated;
    switch (DrbgKindOf(type)) {
        case kDrbgKindHash: return ZQ_drbg_hash_setup(d);
        case kDrbgKindHmac: return ZQ_drbg_hmac_setup(d);
        case kDrbgKindCtr: return ZQ_drbg_ctr_setup(d);
        default: return -1;
    }
}

// For AES-256 with the derivation function the minimum is 32 + 16 = 48 bytes. Without it minimum
// and maximum are both 48, so outside test mode exactly 64 bytes are accepted.
size_t DrbgEffectiveMinEntropy(const Drbg* d, size_t testBlock) { return CapLimit(d->minEntropy + testBlock); }
size_t DrbgEffectiveMaxEntropy(const Drbg* d, size_t testBlock) { return CapLimit(d->maxEntropy + testBlock); }

// Runs the setup, then binds the digest contexts to the caller's memory. The generator keeps using
// that memory, so it must outlive the generator. CTR needs none and ignores both memory arguments.
ZQ_RESULT DrbgInit(Drbg* d, int32_t type, uint32_t flags, void* memory, uint32_t memoryLength) {
    const int setup = DrbgSetup(d, type, flags);
    if (setup < 0) return ZQ_E_UNEXPECTED;
    const DrbgKind kind = DrbgKindOf(type);
    if (kind == kDrbgKindHash) {
        HashDrbgState& s = d->state.hash;
        if (s.md == nullptr) return ZQ_E_UNEXPECTED;
        if (setup == 0) return ZQ_E_CRYPTO_FAILED;
        if (memory == nullptr || memoryLength < s.md->ctx_size) return ZQ_E_INVALID_ARG;
        const ZQ_RESULT r = ZQ_md_ctx_bind(s.md, &s.ctx, memory);
        if (zq::Failed(r)) return r;
    } else if (kind == kDrbgKindHmac) {
        HmacDrbgState& s = d->state.hmac;
        if (s.md == nullptr) return ZQ_E_UNEXPECTED;
        if (setup == 0) return ZQ_E_CRYPTO_FAILED;
        const uint32_t part = s.md->ctx_size;
        // HMAC needs three contexts side by side. Dividing the length instead of multiplying the
        // part keeps the check free of overflow.
        if (memory == nullptr || memoryLength / 3 < part) return ZQ_E_INVALID_ARG;
        uint8_t* m = static_cast<uint8_t*>(memory);
        s.hmac.md = s.md;
        ZQ_RESULT r = ZQ_md_ctx_bind(s.md, &s.hmac.i_ctx, m);
        if (zq::Succeeded(r)) r = ZQ_md_ctx_bind(s.md, &s.hmac.o_ctx, m + part);
        if (zq::Succeeded(r)) r = ZQ_md_ctx_bind(s.md, &s.hmac.md_ctx, m + 2 * part);
        if (zq::Failed(r)) return r;
    } else if (setup == 0) {
        return ZQ_E_CRYPTO_FAILED;
    }
    // Set last, once the block length is known. While it is 0, DrbgCheckEntropy neither expects
    // nor strips a reference block.
    d->entropyBlockLength = d->blockLength;
    return ZQ_S_OK;
}

// Checks the length, then compares neighbouring blocks of the input. On success the mechanism sees
// only what follows the first block; in test mode it sees the whole input.
ZQ_RESULT DrbgCheckEntropy(const Drbg* d, const uint8_t* entropy, uint32_t length, const uint8_t** usable,
                           uint32_t* usableLength) {
    const bool test = (d->flags & ZQ_DRBG_FLAG_TEST) != 0;
    const size_t testBlock = test ? 0 : d->entropyBlockLength;
    if (length < DrbgEffectiveMinEntropy(d, testBlock)) return ZQ_E_DRBG_ENTROPY_TOO_SHORT;
    if (length > DrbgEffectiveMaxEntropy(d, testBlock)) return ZQ_E_DRBG_ENTROPY_TOO_LONG;
    *usable = entropy;
    *usableLength = length;
    if (entropy == nullptr || test || d->entropyBlockLength == 0) return ZQ_S_OK;

    const size_t b = d->entropyBlockLength;
    // At least one byte must remain after the reference block is dropped.
    if (length <= b) return ZQ_E_UNEXPECTED;
    const size_t n = length / b;
    const size_t rest = length % b;
    int stuck = 0;
    // With 16-byte blocks and 40 bytes, n is 2 and rest is 8: block 0 is compared with block 1,
    // then the last 8 bytes with the first 8 of block 1. Results are ORed, so the loop does not
    // stop at a match.
    for (size_t i = 0; i + 1 < n; ++i) stuck |= ZQ_ct_equal(entropy + i * b, entropy + (i + 1) * b, b);
    if (rest != 0) stuck |= ZQ_ct_equal(entropy + (n - 1) * b, entropy + n * b, rest);
    if (stuck) return ZQ_E_DRBG_ENTROPY_STUCK;
    *usable = entropy + b;
    *usableLength = static_cast<uint32_t>(length - b);
    return ZQ_S_OK;
}

int DrbgCheckBlock(Drbg* d, const uint8_t* block) {
    if (d->flags & ZQ_DRBG_FLAG_TEST) return 1;
    if (TakeRepeatHook()) std::memcpy(d->lastBlock, block, d->blockLength);
    // A missing reference fails just like a repeat. DrbgTakeBlock stores the first block before
    // any test, so callers must go through it first.
    if (d->lastBlockValid == 0 || zq::CtEqualWords(block, d->lastBlock, d->blockLength)) return FailOutputTest();
    std::memcpy(d->lastBlock, block, d->blockLength);
    return 1;
}

int DrbgCheckBlocks(Drbg* d, const uint8_t* blocks, size_t count) {
    if (count == 0 || (d->flags & ZQ_DRBG_FLAG_TEST)) return 1;
    const size_t b = d->blockLength;
    // Copying the first block over the reference makes the first pair equal, so the normal
    // comparison below reports the failure.
    if (TakeRepeatHook()) std::memcpy(d->lastBlock, blocks, b);
    if (d->lastBlockValid == 0) return FailOutputTest();
    int equal = 0;
    if (b == 16) {
        equal = RunHasEqualNeighbours(d->lastBlock, blocks, count);
#if defined(__SSE2__)
    } else if (b % 16 == 0) {
        equal = RunHasEqualNeighboursWide(d->lastBlock, blocks, count, b);
#endif
    } else {
        // Reached for block lengths that are not a multiple of 16, such as 20 or 28, and without
        // SSE2 for every length except 16.
        equal = zq::CtEqualWords(blocks, d->lastBlock, b);
        for (size_t i = 1; i < count; ++i) equal |= zq::CtEqualWords(blocks + i * b, blocks + (i - 1) * b, b);
    }
    if (equal) return FailOutputTest();
    // The reference moves on only after a pass. On failure it stays as it was, and
    // DrbgFirstRepeatedBlock needs it to find the failing block.
    std::memcpy(d->lastBlock, blocks + (count - 1) * b, b);
    return 1;
}

int DrbgConcludeRun(Drbg* d, const uint8_t* blocks, size_t count, bool repeated) {
    if (count == 0 || (d->flags & ZQ_DRBG_FLAG_TEST)) return 1;
    const size_t b = d->blockLength;
    // The pairs were compared before this call, so the hook must also set the flag. The copy makes
    // DrbgFirstRepeatedBlock point at block 0.
    if (TakeRepeatHook()) {
        std::memcpy(d->lastBlock, blocks, b);
        repeated = true;
    }
    if (d->lastBlockValid == 0 || repeated) return FailOutputTest();
    std::memcpy(d->lastBlock, blocks + (count - 1) * b, b);
    return 1;
}

// In a run of four where block 2 equals block 1 the result is 2, and the CTR generator then wipes
// blocks 2 and 3. A result of 0 makes it wipe the whole run.
size_t DrbgFirstRepeatedBlock(const Drbg* d, const uint8_t* blocks, size_t count) {
    const size_t b = d->blockLength;
    if (count != 0 && zq::CtEqualWords(blocks, d->lastBlock, b)) return 0;
    for (size_t i = 1; i < count; ++i)
        if (zq::CtEqualWords(blocks + i * b, blocks + (i - 1) * b, b)) return i;
    return 0;  // no pair: the run failed because no reference block was kept
}

ZQ_RESULT DrbgInstantiate(Drbg* d, const void* entropy, uint32_t entropyLength, const void* nonce,
                          uint32_t nonceLength, const void* pers, uint32_t persLength) {
    // Everything up to the entropy check leaves the generator untouched, so a rejected call can be
    // repeated with better input.
    if (d->status != kDrbgUninstantiated) return ZQ_E_INVALID_STATE;
    if (persLength > d->maxPersonalization) return ZQ_E_DRBG_PERS_TOO_LONG;
    if (d->maxNonce != 0) {
        if (nonceLength < d->minNonce) return ZQ_E_DRBG_NONCE_TOO_SHORT;
        if (nonceLength > d->maxNonce) return ZQ_E_DRBG_NONCE_TOO_LONG;
    } else if (nonceLength != 0) {
        return ZQ_E_DRBG_NONCE_TOO_LONG;
    }
    const uint8_t* usable = nullptr;
    uint32_t usableLength = 0;
    const ZQ_RESULT r = DrbgCheckEntropy(d, static_cast<const uint8_t*>(entropy), entropyLength, &usable,
                                         &usableLength);
    if (zq::Failed(r)) return r;
    // Set before the mechanism runs, so a failure halfway leaves the generator unusable. Neither
    // instantiate, reseed nor generate accepts this status; uninstantiating clears it.
    d->status = kDrbgError;
    if (!d->ops.instantiate(d, usable, usableLength, static_cast<const uint8_t*>(nonce), nonceLength,
                            static_cast<const uint8_t*>(pers), persLength)) {
        return ZQ_E_CRYPTO_FAILED;
    }
    d->status = kDrbgReady;
    d->reseedCounter = 1;
    return ZQ_S_OK;
}

ZQ_RESULT DrbgReseed(Drbg* d, const void* entropy, uint32_t entropyLength, const void* adin, uint32_t adinLength) {
    // A generator that is still ready may be reseeded early. One in the error state may not, so
    // reseeding cannot revive it.
    if ((adin == nullptr && adinLength != 0) || (entropy == nullptr && entropyLength != 0) ||
        (d->status != kDrbgReady && d->status != kDrbgReseedRequired)) {
        return ZQ_E_INVALID_ARG;
    }
    if (adinLength > d->maxAdditionalInput) return ZQ_E_DRBG_ADIN_TOO_LONG;
    const uint8_t* usable = nullptr;
    uint32_t usableLength = 0;
    const ZQ_RESULT r = DrbgCheckEntropy(d, static_cast<const uint8_t*>(entropy), entropyLength, &usable,
                                         &usableLength);
    if (zq::Failed(r)) return r;
    d->status = kDrbgError;
    if (!d->ops.reseed(d, usable, usableLength, static_cast<const uint8_t*>(adin), adinLength)) {
        return ZQ_E_CRYPTO_FAILED;
    }
    d->status = kDrbgReady;
    d->reseedCounter = 1;
    return ZQ_S_OK;
}

ZQ_RESULT DrbgGenerate(Drbg* d, uint32_t strength, const void* adin, uint32_t adinLength, uint32_t outLength,
                       void* out, uint32_t* remaining) {
    if (adin == nullptr && adinLength != 0) return ZQ_E_INVALID_ARG;
    // Tested apart from the other states so that the caller learns that a reseed is enough to
    // continue.
    if (d->status == kDrbgReseedRequired) return ZQ_E_DRBG_RESEED_REQUIRED;
    if (d->status != kDrbgReady) return ZQ_E_INVALID_STATE;
    if (outLength > d->maxRequest) return ZQ_E_DRBG_REQUEST_TOO_LARGE;
    if (adinLength > d->maxAdditionalInput) return ZQ_E_DRBG_ADIN_TOO_LONG;
    if (strength > d->strength) return ZQ_E_INVALID_ARG;
    if (!d->ops.generate(d, static_cast<uint8_t*>(out), outLength, static_cast<const uint8_t*>(adin), adinLength)) {
        d->status = kDrbgError;
        // The mechanism reports only 0. The module state tells a failed output test from other
        // failures.
        return zq::module::IsInErrorState() ? ZQ_E_MODULE_ERROR_STATE : ZQ_E_CRYPTO_FAILED;
    }
    uint32_t left = 0;
    // The counter starts at 1 and the interval is 16777216. The first call leaves 16777214; call
    // 16777215 brings the counter to the interval, leaves 0 and demands a reseed.
    if (d->reseedCounter < d->reseedInterval) {
        ++d->reseedCounter;
        left = d->reseedInterval - d->reseedCounter;
    }
    if (left == 0) d->status = kDrbgReseedRequired;
    if (remaining != nullptr) *remaining = left;
    return ZQ_S_OK;
}

ZQ_RESULT DrbgUninstantiate(Drbg* d) {
    // The digest contexts are cleaned up first, while the state still holds what the cleanup
    // needs; the wipe below erases it.
    switch (DrbgKindOf(d->type)) {
        case kDrbgKindHash: ZQ_md_ctx_cleanup(&d->state.hash.ctx); break;
        case kDrbgKindHmac: ZQ_hmac_cleanup(&d->state.hmac.hmac); break;
        default: break;
    }
    // The pointer is null when a setup failed before installing its operations.
    if (d->ops.uninstantiate != nullptr) d->ops.uninstantiate(d);
    // This also clears the CTR key length, so instantiating a CTR generator again fails until its
    // setup has been run anew.
    ZQ_wipe(&d->state, sizeof d->state);
    d->status = kDrbgUninstantiated;
    return ZQ_S_OK;
}

#ifdef ZQ_TEST_HOOKS
// The request waits for the next block or run that is really tested. A withheld first block and
// generators in test mode do not use it up.
extern "C" void ZQ_test_drbg_repeat_next_block(void) { g_repeatNext.store(1, std::memory_order_relaxed); }
#endif

}  // namespace rng
}  // namespace zq
