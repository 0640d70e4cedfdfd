// The one-block digest runs of zq_digest_runs.h. The records are copied out
// of the caller's state and wiped before return, so no chaining value or
// message block stays behind in the stack.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_digest_runs.h"

#include <cstring>

#include <type_traits>

#include "zq_cpu_features.h"
#include "zq_sha256_shani.h"
#include "zq_sha_shapes.h"
#include "zq_wipe.h"

namespace zq {
namespace digest {

namespace {

#if !defined(__x86_64__)
// On the eight vector registers of the 32-bit build the two-block
// compression spills chaining and schedule words (derived from the secret
// data) into its frame; the frame of the next call from the same place lies
// over it, so a wiped array there erases it.
__attribute__((noinline)) void WipeCalleeFrame() {
    alignas(16) unsigned char area[1024];
    ZQ_wipe(area, sizeof area);
}
#endif

template <class S>
bool Counter(const ZQ_MD* md, uint8_t* data, size_t length, uint8_t* out, size_t count) {
    using Ctx = typename S::Record;
    if (length + 1 + (S::kBlock == 64 ? 8 : 16) > S::kBlock) return false;
    Ctx start, work;
    if (md->init(&start) != 1) return false;
    std::memcpy(&work, &start, sizeof work);
    unsigned char block[S::kBlock];
    sha::LayOutFinalBlock<S>(block, length, static_cast<uint64_t>(length) * 8);
    std::memcpy(block, data, length);
    const size_t size = md->md_size;
    const auto increment = [length](unsigned char* b) {
        size_t j = length;
        while (j > 0 && ++b[--j] == 0) continue;
    };
    size_t i = 0;
    if constexpr (std::is_same<S, sha::Sha256>::value) {
        if (cpu::ShaExtensions() && cpu::Sse41() && count >= 2) {
            // Two blocks per call: data + i and data + i + 1.
            unsigned char next[S::kBlock];
            std::memcpy(next, block, S::kBlock);
            increment(next);
            for (; count - i >= 2; i += 2) {
                sha::Sha256CompressTwo(reinterpret_cast<const uint32_t*>(S::Words(&start)), block, next, out + i * size,
                                       out + (i + 1) * size, size);
                increment(block);
                increment(block);
                increment(next);
                increment(next);
            }
            ZQ_wipe(next, sizeof next);
#if !defined(__x86_64__)
            WipeCalleeFrame();
#endif
        }
    }
    for (; i < count; ++i) {
        std::memcpy(S::Words(&work), S::Words(&start), S::kChain);
        S::Compress(&work, block);
        sha::StoreDigest<S>(out + i * size, S::Words(&work), size);
        increment(block);
    }
    std::memcpy(data, block, length);
    ZQ_wipe(&work, sizeof work);
    ZQ_wipe(block, sizeof block);
    return true;
}

template <class S>
bool Chain(const ZQ_HMAC_CTX* h, uint8_t* v, uint8_t* out, size_t count) {
    using Ctx = typename S::Record;
    const size_t size = h->md->md_size;
    Ctx inner, outer, work;
    std::memcpy(&inner, h->i_ctx.md_data, sizeof inner);
    std::memcpy(&outer, h->o_ctx.md_data, sizeof outer);
    const bool keyed = S::AfterOneBlock(&inner) && S::AfterOneBlock(&outer) && size + 17 <= S::kBlock;
    if (!keyed) {
        ZQ_wipe(&inner, sizeof inner);
        ZQ_wipe(&outer, sizeof outer);
        return false;
    }
    std::memcpy(&work, &inner, sizeof work);
    // Both hashes are one pad block and one final block of `size` bytes.
    unsigned char blockInner[S::kBlock], blockOuter[S::kBlock];
    const uint64_t bits = static_cast<uint64_t>(S::kBlock + size) * 8;
    sha::LayOutFinalBlock<S>(blockInner, size, bits);
    sha::LayOutFinalBlock<S>(blockOuter, size, bits);
    std::memcpy(blockInner, v, size);
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(S::Words(&work), S::Words(&inner), S::kChain);
        S::Compress(&work, blockInner);
        sha::StoreDigest<S>(blockOuter, S::Words(&work), size);
        std::memcpy(S::Words(&work), S::Words(&outer), S::kChain);
        S::Compress(&work, blockOuter);
        sha::StoreDigest<S>(blockInner, S::Words(&work), size);
        if (out != nullptr) std::memcpy(out + i * size, blockInner, size);
    }
    std::memcpy(v, blockInner, size);
    ZQ_wipe(&inner, sizeof inner);
    ZQ_wipe(&outer, sizeof outer);
    ZQ_wipe(&work, sizeof work);
    ZQ_wipe(blockInner, sizeof blockInner);
    ZQ_wipe(blockOuter, sizeof blockOuter);
    return true;
}

}  // namespace

bool CounterDigests(const ZQ_MD* md, uint8_t* data, size_t length, uint8_t* out, size_t count) {
    if (md == nullptr) return false;
    switch (md->type) {
        case ZQ_MD_TYPE_SHA1: return Counter<sha::Sha1>(md, data, length, out, count);
        case ZQ_MD_TYPE_SHA224:
        case ZQ_MD_TYPE_SHA256: return Counter<sha::Sha256>(md, data, length, out, count);
        case ZQ_MD_TYPE_SHA384:
        case ZQ_MD_TYPE_SHA512: return Counter<sha::Sha512>(md, data, length, out, count);
        default: return false;
    }
}

bool HmacChain(const ZQ_HMAC_CTX* h, uint8_t* v, uint8_t* out, size_t count) {
    if (h == nullptr || h->md == nullptr || h->i_ctx.md_data == nullptr || h->o_ctx.md_data == nullptr) return false;
    switch (h->md->type) {
        case ZQ_MD_TYPE_SHA1: return Chain<sha::Sha1>(h, v, out, count);
        case ZQ_MD_TYPE_SHA224:
        case ZQ_MD_TYPE_SHA256: return Chain<sha::Sha256>(h, v, out, count);
        case ZQ_MD_TYPE_SHA384:
        case ZQ_MD_TYPE_SHA512: return Chain<sha::Sha512>(h, v, out, count);
        default: return false;
    }
}

}  // namespace digest
}  // namespace zq
