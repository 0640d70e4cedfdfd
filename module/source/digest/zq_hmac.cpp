// HMAC (RFC 2104, FIPS 198-1) on three digest states that the caller has
// bound: the inner and outer states hold the key block's pads absorbed once
// per key, the working state runs the message. Keys longer than the block are
// hashed first (RFC 2104, section 2).
#include "zq_hmac.h"

#include <cstring>

#include "zq_wipe.h"

#ifdef ZQ_TEST_HOOKS
#include <atomic>
#endif

namespace {

#ifdef ZQ_TEST_HOOKS
std::atomic<int> g_failNextInit{0};
bool TakeFailHook() { return g_failNextInit.exchange(0, std::memory_order_relaxed) != 0; }
#else
constexpr bool TakeFailHook() { return false; }
#endif

int AbsorbPad(ZQ_MD_CTX* ctx, const ZQ_MD* md, const unsigned char* key, unsigned char pad) {
    unsigned char block[ZQ_MD_MAX_BLOCK];
    for (uint32_t i = 0; i < md->block_size; ++i) block[i] = static_cast<unsigned char>(key[i] ^ pad);
    const int ok = ZQ_digestinit(ctx, md) && ZQ_digestupdate(ctx, block, md->block_size);
    ZQ_wipe(block, sizeof block);
    return ok;
}

}  // namespace

const ZQ_MD* ZQ_mac_lookup(uint32_t family, uint32_t variant, uint32_t bits) {
    if (variant != ZQ_MAC_VARIANT_HMAC) return nullptr;
    if (family != ZQ_DIGEST_SHA1 && family != ZQ_DIGEST_SHA2) return nullptr;
    return ZQ_digest_lookup(family, bits, nullptr);
}

int ZQ_hmac_init(ZQ_HMAC_CTX* ctx, const void* key, int keyLength) {
    if (ctx == nullptr || ctx->md == nullptr) return 0;
    const ZQ_MD* md = ctx->md;
    if (md->block_size == 0 || md->block_size > ZQ_MD_MAX_BLOCK || md->md_size > md->block_size) return 0;
    if (key != nullptr) {
        if (keyLength < 0) return 0;
        const uint32_t length = static_cast<uint32_t>(keyLength);
        if (length > md->block_size) {
            uint32_t digestLength = 0;
            if (!ZQ_digestinit(&ctx->md_ctx, md) || !ZQ_digestupdate(&ctx->md_ctx, key, length) ||
                !ZQ_digestfinal(&ctx->md_ctx, ctx->key, &digestLength)) {
                return 0;
            }
            ctx->key_length = digestLength;
        } else {
            if (length != 0) std::memcpy(ctx->key, key, length);
            ctx->key_length = length;
        }
        if (ctx->key_length < ZQ_MD_MAX_BLOCK) {
            std::memset(ctx->key + ctx->key_length, 0, ZQ_MD_MAX_BLOCK - ctx->key_length);
        }
    }
    if (TakeFailHook()) return 0;  // the key block is in place, as for a digest failure below
    // RFC 2104: H(K ^ ipad || ...) and H(K ^ opad || ...), started once per init.
    if (!AbsorbPad(&ctx->i_ctx, md, ctx->key, 0x36) || !AbsorbPad(&ctx->o_ctx, md, ctx->key, 0x5C)) return 0;
    return ZQ_md_ctx_copy(&ctx->md_ctx, &ctx->i_ctx);
}

int ZQ_hmac_restart(ZQ_HMAC_CTX* ctx) {
    if (ctx == nullptr || ctx->md == nullptr) return 0;
    return ZQ_md_ctx_copy(&ctx->md_ctx, &ctx->i_ctx);
}

int ZQ_hmac_update(ZQ_HMAC_CTX* ctx, const void* data, size_t length) {
    if (ctx == nullptr || ctx->md == nullptr) return 0;
    return ZQ_digestupdate(&ctx->md_ctx, data, length);
}

int ZQ_hmac_final(ZQ_HMAC_CTX* ctx, unsigned char* out, uint32_t* outLength) {
    if (ctx == nullptr || ctx->md == nullptr) return 0;
    unsigned char inner[ZQ_MD_MAX_SIZE];
    uint32_t innerLength = 0;
    // The inner finish skips the zeroing ZQ_digestfinal would do: the copy of
    // the outer state overwrites the whole area at once.
    ZQ_MD_CTX* w = &ctx->md_ctx;
    const bool finished = w->digest != nullptr && w->md_data != nullptr && w->digest->final(w->md_data, inner) == 1;
    if (finished) innerLength = w->digest->md_size;
    const int ok = finished && ZQ_md_ctx_copy(w, &ctx->o_ctx) && ZQ_digestupdate(w, inner, innerLength) &&
                   ZQ_digestfinal(w, out, outLength);
    ZQ_wipe(inner, sizeof inner);
    return ok ? 1 : 0;
}

int ZQ_hmac_cleanup(ZQ_HMAC_CTX* ctx) {
    if (ctx == nullptr) return 1;
    ZQ_md_ctx_cleanup(&ctx->i_ctx);
    ZQ_md_ctx_cleanup(&ctx->o_ctx);
    ZQ_md_ctx_cleanup(&ctx->md_ctx);
    ZQ_wipe(ctx, sizeof *ctx);
    return 1;
}

#ifdef ZQ_TEST_HOOKS
extern "C" void ZQ_test_fail_next_hmac_init(void) { g_failNextInit.store(1, std::memory_order_relaxed); }
#endif
