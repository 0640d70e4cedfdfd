// Each PBKDF2 iteration is exactly two compressions: the inner state (after
// the ipad block) takes U || padding, the outer state (after the opad block)
// takes the inner digest || padding. Both final blocks are laid out once, so
// an iteration copies the chaining values, compresses twice and XORs.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_hmac_iterate.h"

#include <cstring>

#include "zq_sha_shapes.h"
#include "zq_wipe.h"

namespace {

namespace sha = zq::digest::sha;

// The second block of both hashes: hLen bytes (U, or the inner digest) after
// the one key block.
template <class S>
void LayOutFinalBlock(unsigned char* block, uint32_t hLen) {
    sha::LayOutFinalBlock<S>(block, hLen, static_cast<uint64_t>(S::kBlock + hLen) * 8);
}

template <class S>
int Iterate(const ZQ_HMAC_CTX* h, unsigned char* u, unsigned char* t, uint32_t n, uint32_t rounds) {
    using Ctx = typename S::Record;
    using Word = typename S::WordType;
    constexpr uint32_t Block = S::kBlock;
    const uint32_t hLen = h->md->md_size;
    const uint32_t words = hLen / sizeof(Word);
    Ctx inner, outer, work;
    std::memcpy(&inner, h->i_ctx.md_data, sizeof inner);
    std::memcpy(&outer, h->o_ctx.md_data, sizeof outer);
    if (!S::AfterOneBlock(&inner) || !S::AfterOneBlock(&outer) || hLen % sizeof(Word) != 0 || hLen + 9 > Block) {
        ZQ_wipe(&inner, sizeof inner);
        ZQ_wipe(&outer, sizeof outer);
        return 0;
    }
    std::memcpy(&work, &inner, sizeof work);
    unsigned char blockInner[Block], blockOuter[Block];
    LayOutFinalBlock<S>(blockInner, hLen);
    LayOutFinalBlock<S>(blockOuter, hLen);
    std::memcpy(blockInner, u, hLen);
    // The compression reads only the chaining words and the block.
    constexpr size_t kChain = S::kChain;
    for (uint32_t j = 0; j < rounds; ++j) {
        std::memcpy(S::Words(&work), S::Words(&inner), kChain);
        S::Compress(&work, blockInner);
        for (uint32_t w = 0; w < words; ++w) sha::StoreBigEndian(blockOuter + w * sizeof(Word), S::Words(&work)[w]);
        std::memcpy(S::Words(&work), S::Words(&outer), kChain);
        S::Compress(&work, blockOuter);
        for (uint32_t w = 0; w < words; ++w) sha::StoreBigEndian(blockInner + w * sizeof(Word), S::Words(&work)[w]);
        for (uint32_t k = 0; k < n; ++k) t[k] ^= blockInner[k];
    }
    std::memcpy(u, blockInner, hLen);
    ZQ_wipe(&inner, sizeof inner);
    ZQ_wipe(&outer, sizeof outer);
    ZQ_wipe(&work, sizeof work);
    ZQ_wipe(blockInner, sizeof blockInner);
    ZQ_wipe(blockOuter, sizeof blockOuter);
    return 1;
}

}  // namespace

int ZQ_hmac_iterate(const ZQ_HMAC_CTX* h, unsigned char* u, unsigned char* t, uint32_t n, uint32_t rounds) {
    if (h == nullptr || h->md == nullptr || h->i_ctx.md_data == nullptr || h->o_ctx.md_data == nullptr) return 0;
    if (n > h->md->md_size) return 0;
    if (rounds == 0) return 1;
    switch (h->md->type) {
        case ZQ_MD_TYPE_SHA1: return Iterate<sha::Sha1>(h, u, t, n, rounds);
        case ZQ_MD_TYPE_SHA224:
        case ZQ_MD_TYPE_SHA256: return Iterate<sha::Sha256>(h, u, t, n, rounds);
        case ZQ_MD_TYPE_SHA384:
        case ZQ_MD_TYPE_SHA512: return Iterate<sha::Sha512>(h, u, t, n, rounds);
        default: return 0;
    }
}
