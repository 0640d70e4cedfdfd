// The digest method layer: one constant ZQ_MD record per algorithm and the
// operations on a digest state record (ZQ_MD_CTX). Every hash in the module
// goes through it: digest contexts, HMAC, the hash generators, RSA paddings.
//
// ZQ_md_ctx_bind, ZQ_md_ctx_release and ZQ_md_ctx_check return a ZQ_RESULT;
// every other operation returns 1 on success and 0 on failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zq_context.h"
#include "zq_layout.h"
#include "zq_result.h"

extern "C" {

struct ZQ_MD {
    int32_t type;         // ZQ_MD_TYPE_...
    uint32_t md_size;     // digest length in bytes, at most 64
    int (*init)(void* state);
    int (*update)(void* state, const void* data, size_t length);
    int (*final)(void* state, unsigned char* out);
    uint32_t block_size;  // input block length; HMAC pads keys to it
    uint32_t ctx_size;    // bytes of the algorithm state area
};

// Marks md_data as memory the record does not own: it is never freed.
constexpr uint32_t ZQ_MD_CTX_FLAG_NOT_OWNED = 0x0001;

struct ZQ_MD_CTX {
    const ZQ_MD* digest;  // null before the first start
    void* reserved1;      // always null
    uint32_t flags;
    void* md_data;        // the algorithm state area
    void* reserved2;      // always null
    int (*update)(void* state, const void* data, size_t length);
};

}  // extern "C"

static_assert(sizeof(ZQ_MD_CTX) == zq::layout::kMdCtxSize, "digest state record");

// Method type numbers (ZQ_MD::type): OpenSSL's object numbers for SHA-1 and
// SHA-2; the SHA-3 methods take 801 to 804, numbers of this layer only (the
// generators' type numbers are another space).
constexpr int32_t ZQ_MD_TYPE_SHA1 = 64;
constexpr int32_t ZQ_MD_TYPE_SHA224 = 675;
constexpr int32_t ZQ_MD_TYPE_SHA256 = 672;
constexpr int32_t ZQ_MD_TYPE_SHA384 = 673;
constexpr int32_t ZQ_MD_TYPE_SHA512 = 674;
constexpr int32_t ZQ_MD_TYPE_SHA3_224 = 801;
constexpr int32_t ZQ_MD_TYPE_SHA3_256 = 802;
constexpr int32_t ZQ_MD_TYPE_SHA3_384 = 803;
constexpr int32_t ZQ_MD_TYPE_SHA3_512 = 804;

// Family and bits as callers name a digest.
constexpr uint32_t ZQ_MD_MAX_SIZE = 64;
constexpr uint32_t ZQ_MD_MAX_BLOCK = 128;

// (family, bits) to method, with the expected algorithm-state size; null when unknown.
const ZQ_MD* ZQ_digest_lookup(uint32_t family, uint32_t bits, uint32_t* expectedCtxSize);
// The SHA-1 and SHA-2 methods by type number; anything else (SHA-3 included) null.
const ZQ_MD* ZQ_get_digestbytype(int type);

ZQ_RESULT ZQ_md_ctx_bind(const ZQ_MD* md, ZQ_MD_CTX* ctx, void* stateMemory);
ZQ_RESULT ZQ_md_ctx_release(ZQ_MD_CTX* ctx);
// ZQ_S_OK when the record exists, has a method with an update function and
// state memory; else ZQ_E_INVALID_ARG. Inline: the validation of every digest
// and MAC slot call ends with it.
inline ZQ_RESULT ZQ_md_ctx_check(const ZQ_MD_CTX* ctx) {
    const bool ready =
        ctx != nullptr && ctx->digest != nullptr && ctx->digest->update != nullptr && ctx->md_data != nullptr;
    return ready ? ZQ_S_OK : ZQ_E_INVALID_ARG;
}
// Whether the digest state record image at `record` (any alignment) is
// exactly what ZQ_md_ctx_bind (md, record, area) and the operations after it
// leave: method, update function and state area as bound, reserved fields
// null, the memory not owned. A context checks each record it holds this way
// before anything follows the record's pointers.
inline bool ZQ_md_ctx_bound_to(const void* record, const ZQ_MD* md, const void* area) {
    using zq::LoadField;
    return LoadField<const ZQ_MD*>(record, offsetof(ZQ_MD_CTX, digest)) == md &&
           LoadField<void*>(record, offsetof(ZQ_MD_CTX, md_data)) == area &&
           LoadField<decltype(ZQ_MD_CTX::update)>(record, offsetof(ZQ_MD_CTX, update)) == md->update &&
           LoadField<uint32_t>(record, offsetof(ZQ_MD_CTX, flags)) == ZQ_MD_CTX_FLAG_NOT_OWNED &&
           LoadField<void*>(record, offsetof(ZQ_MD_CTX, reserved1)) == nullptr &&
           LoadField<void*>(record, offsetof(ZQ_MD_CTX, reserved2)) == nullptr;
}
int ZQ_md_ctx_init(ZQ_MD_CTX* ctx);
int ZQ_digestinit(ZQ_MD_CTX* ctx, const ZQ_MD* md);
int ZQ_digestupdate(ZQ_MD_CTX* ctx, const void* data, size_t length);
int ZQ_digestfinal(ZQ_MD_CTX* ctx, unsigned char* out, uint32_t* outLength);
int ZQ_md_ctx_copy(ZQ_MD_CTX* dst, const ZQ_MD_CTX* src);
int ZQ_md_ctx_cleanup(ZQ_MD_CTX* ctx);
int ZQ_digest(const void* data, size_t length, unsigned char* out, uint32_t* outLength, const ZQ_MD* md);
