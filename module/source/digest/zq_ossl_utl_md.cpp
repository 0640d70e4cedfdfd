// The digest method table and the digest-state operations. SHA-1 and SHA-2
// run OpenSSL's compression functions on the state area the record points
// at; SHA-3 is the module's own sponge (zq_sha3). A record bound to caller
// memory (not-owned flag) never allocates or frees: that is how every
// context in the module hashes without touching the heap.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_ossl_utl_md.h"

#include <openssl/sha.h>

#include <cstring>

#include "zq_platform.h"
#include "zq_sha3.h"
#include "zq_wipe.h"

namespace {

namespace sha3 = zq::digest::sha3;

// The OpenSSL state sits at the start of each area; the area is one pointer
// width longer than the library's record.
constexpr uint32_t kSha1Area = sizeof(SHA_CTX) + sizeof(void*);
constexpr uint32_t kSha256Area = sizeof(SHA256_CTX) + sizeof(void*);
constexpr uint32_t kSha512Area = sizeof(SHA512_CTX) + sizeof(void*);
#if ZQ_WORD64
constexpr uint32_t kSha3Area = 232;
static_assert(kSha1Area == 104 && kSha256Area == 120 && kSha512Area == 224, "SHA state areas");
#else
constexpr uint32_t kSha3Area = 228;
static_assert(kSha1Area == 100 && kSha256Area == 116 && kSha512Area == 220, "SHA state areas");
#endif
static_assert(sizeof(sha3::State) <= kSha3Area, "SHA-3 state area");

int Sha1Init(void* s) { return SHA1_Init(static_cast<SHA_CTX*>(s)); }
int Sha1Update(void* s, const void* d, size_t n) { return SHA1_Update(static_cast<SHA_CTX*>(s), d, n); }
int Sha1Final(void* s, unsigned char* out) { return SHA1_Final(out, static_cast<SHA_CTX*>(s)); }
int Sha224Init(void* s) { return SHA224_Init(static_cast<SHA256_CTX*>(s)); }
int Sha256Init(void* s) { return SHA256_Init(static_cast<SHA256_CTX*>(s)); }
int Sha256Update(void* s, const void* d, size_t n) { return SHA256_Update(static_cast<SHA256_CTX*>(s), d, n); }
// SHA-224 and SHA-256 share the finish: the record's md_len says how much to write.
int Sha256Final(void* s, unsigned char* out) { return SHA256_Final(out, static_cast<SHA256_CTX*>(s)); }
int Sha384Init(void* s) { return SHA384_Init(static_cast<SHA512_CTX*>(s)); }
int Sha512Init(void* s) { return SHA512_Init(static_cast<SHA512_CTX*>(s)); }
int Sha512Update(void* s, const void* d, size_t n) { return SHA512_Update(static_cast<SHA512_CTX*>(s), d, n); }
int Sha512Final(void* s, unsigned char* out) { return SHA512_Final(out, static_cast<SHA512_CTX*>(s)); }

const ZQ_MD kSha1 = {ZQ_MD_TYPE_SHA1, 20, Sha1Init, Sha1Update, Sha1Final, 64, kSha1Area};
const ZQ_MD kSha224 = {ZQ_MD_TYPE_SHA224, 28, Sha224Init, Sha256Update, Sha256Final, 64, kSha256Area};
const ZQ_MD kSha256 = {ZQ_MD_TYPE_SHA256, 32, Sha256Init, Sha256Update, Sha256Final, 64, kSha256Area};
const ZQ_MD kSha384 = {ZQ_MD_TYPE_SHA384, 48, Sha384Init, Sha512Update, Sha512Final, 128, kSha512Area};
const ZQ_MD kSha512 = {ZQ_MD_TYPE_SHA512, 64, Sha512Init, Sha512Update, Sha512Final, 128, kSha512Area};
// The SHA-3 block size is never read (HMAC takes families 2 and 3 only); it
// holds the rate in bytes.
const ZQ_MD kSha3_224 = {ZQ_MD_TYPE_SHA3_224, 28, sha3::Init224, sha3::Update, sha3::Final, 144, kSha3Area};
const ZQ_MD kSha3_256 = {ZQ_MD_TYPE_SHA3_256, 32, sha3::Init256, sha3::Update, sha3::Final, 136, kSha3Area};
const ZQ_MD kSha3_384 = {ZQ_MD_TYPE_SHA3_384, 48, sha3::Init384, sha3::Update, sha3::Final, 104, kSha3Area};
const ZQ_MD kSha3_512 = {ZQ_MD_TYPE_SHA3_512, 64, sha3::Init512, sha3::Update, sha3::Final, 72, kSha3Area};

struct LookupRow {
    uint32_t family;
    uint32_t bits;
    const ZQ_MD* md;
    uint32_t expected64;
    uint32_t expected32;
};

const LookupRow kLookup[] = {
    {ZQ_DIGEST_SHA1, 160, &kSha1, 104, 104},    {ZQ_DIGEST_SHA2, 224, &kSha224, 120, 120},
    {ZQ_DIGEST_SHA2, 256, &kSha256, 120, 120},  {ZQ_DIGEST_SHA2, 384, &kSha384, 224, 224},
    {ZQ_DIGEST_SHA2, 512, &kSha512, 224, 224},  {ZQ_DIGEST_SHA3, 224, &kSha3_224, 232, 228},
    {ZQ_DIGEST_SHA3, 256, &kSha3_256, 232, 228}, {ZQ_DIGEST_SHA3, 384, &kSha3_384, 232, 228},
    {ZQ_DIGEST_SHA3, 512, &kSha3_512, 232, 228},
};

bool Owned(const ZQ_MD_CTX* ctx) { return (ctx->flags & ZQ_MD_CTX_FLAG_NOT_OWNED) == 0; }

}  // namespace

const ZQ_MD* ZQ_digest_lookup(uint32_t family, uint32_t bits, uint32_t* expectedCtxSize) {
    // Every slot call validates through here: index the table, do not scan it.
    int row = -1;
    switch (family) {
        case ZQ_DIGEST_SHA1: row = bits == 160 ? 0 : -1; break;
        case ZQ_DIGEST_SHA2: row = bits == 224 ? 1 : bits == 256 ? 2 : bits == 384 ? 3 : bits == 512 ? 4 : -1; break;
        case ZQ_DIGEST_SHA3: row = bits == 224 ? 5 : bits == 256 ? 6 : bits == 384 ? 7 : bits == 512 ? 8 : -1; break;
        default: break;
    }
    if (row < 0) return nullptr;
    const LookupRow& r = kLookup[row];
    if (expectedCtxSize != nullptr) *expectedCtxSize = ZQ_WORD64 ? r.expected64 : r.expected32;
    return r.md;
}

const ZQ_MD* ZQ_get_digestbytype(int type) {
    switch (type) {
        case ZQ_MD_TYPE_SHA1: return &kSha1;
        case ZQ_MD_TYPE_SHA224: return &kSha224;
        case ZQ_MD_TYPE_SHA256: return &kSha256;
        case ZQ_MD_TYPE_SHA384: return &kSha384;
        case ZQ_MD_TYPE_SHA512: return &kSha512;
        default: return nullptr;
    }
}

ZQ_RESULT ZQ_md_ctx_bind(const ZQ_MD* md, ZQ_MD_CTX* ctx, void* stateMemory) {
    ctx->digest = md;
    ctx->reserved1 = nullptr;
    ctx->reserved2 = nullptr;
    ctx->update = md != nullptr ? md->update : nullptr;
    ctx->md_data = stateMemory;
    ctx->flags |= ZQ_MD_CTX_FLAG_NOT_OWNED;
    return ZQ_S_OK;
}

ZQ_RESULT ZQ_md_ctx_release(ZQ_MD_CTX* ctx) {
    if (ctx->digest != nullptr && ctx->digest->ctx_size != 0 && ctx->md_data != nullptr) {
        ZQ_wipe(ctx->md_data, ctx->digest->ctx_size);
    }
    ctx->flags |= ZQ_MD_CTX_FLAG_NOT_OWNED;
    return ZQ_S_OK;
}

int ZQ_md_ctx_init(ZQ_MD_CTX* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    return 1;
}

int ZQ_digestinit(ZQ_MD_CTX* ctx, const ZQ_MD* md) {
    if (ctx == nullptr || md == nullptr) return 0;
    if (ctx->digest != md) {
        if (ctx->digest != nullptr && ctx->digest->ctx_size != 0 && ctx->md_data != nullptr && Owned(ctx)) {
            ZQ_wipe(ctx->md_data, ctx->digest->ctx_size);
            ZQ_platform_free(ctx->md_data);
        }
        ctx->md_data = nullptr;
        ctx->digest = md;
        ctx->update = md->update;
        if (md->ctx_size != 0) {
            void* memory = ZQ_platform_alloc(md->ctx_size);
            if (memory == nullptr) return 0;
            std::memset(memory, 0, md->ctx_size);
            ctx->md_data = memory;
            // Fresh memory belongs to the record, whatever it was bound to before.
            ctx->flags &= ~ZQ_MD_CTX_FLAG_NOT_OWNED;
        }
    }
    return md->init(ctx->md_data);
}

int ZQ_digestupdate(ZQ_MD_CTX* ctx, const void* data, size_t length) {
    if (ctx == nullptr || ctx->update == nullptr || ctx->md_data == nullptr) return 0;
    return ctx->update(ctx->md_data, data, length);
}

int ZQ_digestfinal(ZQ_MD_CTX* ctx, unsigned char* out, uint32_t* outLength) {
    if (ctx == nullptr || ctx->digest == nullptr || ctx->md_data == nullptr || out == nullptr) return 0;
    const int ok = ctx->digest->final(ctx->md_data, out);
    if (outLength != nullptr) *outLength = ctx->digest->md_size;
    // A finished state must be started again before further use.
    ZQ_wipe(ctx->md_data, ctx->digest->ctx_size);
    return ok;
}

int ZQ_md_ctx_copy(ZQ_MD_CTX* dst, const ZQ_MD_CTX* src) {
    if (dst == nullptr || src == nullptr || src->digest == nullptr) return 0;
    if (dst == src) return 1;
    const uint32_t size = src->digest->ctx_size;
    if (dst->digest == src->digest && dst->md_data != nullptr) {
        // Same method: the destination keeps its memory (and whether it owns
        // it) and takes everything else from the source. This is what the
        // cleanup-and-copy below would leave, without the cleanup.
        void* kept = dst->md_data;
        const uint32_t keptFlag = dst->flags & ZQ_MD_CTX_FLAG_NOT_OWNED;
        dst->reserved1 = src->reserved1;
        dst->flags = (src->flags & ~ZQ_MD_CTX_FLAG_NOT_OWNED) | keptFlag;
        dst->reserved2 = src->reserved2;
        dst->update = src->update;
        if (size != 0 && src->md_data != nullptr && src->md_data != kept) std::memcpy(kept, src->md_data, size);
        return 1;
    }
    ZQ_md_ctx_cleanup(dst);
    *dst = *src;
    dst->md_data = nullptr;
    dst->flags &= ~ZQ_MD_CTX_FLAG_NOT_OWNED;
    if (size != 0) {
        dst->md_data = ZQ_platform_alloc(size);
        if (dst->md_data == nullptr) return 0;
        if (src->md_data != nullptr) std::memcpy(dst->md_data, src->md_data, size);
    }
    return 1;
}

int ZQ_md_ctx_cleanup(ZQ_MD_CTX* ctx) {
    if (ctx == nullptr) return 1;
    if (ctx->digest != nullptr && ctx->digest->ctx_size != 0 && ctx->md_data != nullptr && Owned(ctx)) {
        ZQ_wipe(ctx->md_data, ctx->digest->ctx_size);
        ZQ_platform_free(ctx->md_data);
    }
    std::memset(ctx, 0, sizeof *ctx);
    return 1;
}

int ZQ_digest(const void* data, size_t length, unsigned char* out, uint32_t* outLength, const ZQ_MD* md) {
    ZQ_MD_CTX ctx;
    ZQ_md_ctx_init(&ctx);
    const int ok = ZQ_digestinit(&ctx, md) && ZQ_digestupdate(&ctx, data, length) &&
                   ZQ_digestfinal(&ctx, out, outLength);
    ZQ_md_ctx_cleanup(&ctx);
    return ok ? 1 : 0;
}
