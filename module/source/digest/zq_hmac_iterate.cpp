// Each PBKDF2 iteration is exactly two compressions: the inner state (after
// the ipad block) takes U || padding, the outer state (after the opad block)
// takes the inner digest || padding. Both final blocks are laid out once, so
// an iteration copies the chaining values, compresses twice and XORs.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zq_hmac_iterate.h"

#include <openssl/sha.h>

#include <cstring>
#include <type_traits>

#include "zq_wipe.h"

namespace {

// One SHA-1 / SHA-2 shape: the library record, its chaining-value words and
// the single-block compression.
template <class Ctx, class Word, uint32_t Block, uint32_t LengthBytes>
struct Shape {
    static Word* Words(Ctx* c);
    static void Compress(Ctx* c, const unsigned char* block);
    static bool AfterOneBlock(const Ctx* c);
};

using Sha1 = Shape<SHA_CTX, uint32_t, 64, 8>;
using Sha256 = Shape<SHA256_CTX, uint32_t, 64, 8>;
using Sha512 = Shape<SHA512_CTX, uint64_t, 128, 16>;

template <> uint32_t* Sha1::Words(SHA_CTX* c) { return &c->h0; }
template <> void Sha1::Compress(SHA_CTX* c, const unsigned char* b) { SHA1_Transform(c, b); }
template <> bool Sha1::AfterOneBlock(const SHA_CTX* c) { return c->num == 0 && c->Nl == 512 && c->Nh == 0; }
template <> uint32_t* Sha256::Words(SHA256_CTX* c) { return c->h; }
template <> void Sha256::Compress(SHA256_CTX* c, const unsigned char* b) { SHA256_Transform(c, b); }
template <> bool Sha256::AfterOneBlock(const SHA256_CTX* c) { return c->num == 0 && c->Nl == 512 && c->Nh == 0; }
template <> uint64_t* Sha512::Words(SHA512_CTX* c) { return reinterpret_cast<uint64_t*>(c->h); }
template <> void Sha512::Compress(SHA512_CTX* c, const unsigned char* b) { SHA512_Transform(c, b); }
template <> bool Sha512::AfterOneBlock(const SHA512_CTX* c) { return c->num == 0 && c->Nl == 1024 && c->Nh == 0; }

inline void StoreBigEndian(unsigned char* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void StoreBigEndian(unsigned char* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// FIPS 180-4, 5.1: the message (one key block and hLen bytes) fills the
// second block up to hLen, then 0x80, zeros and the bit length.
template <class S, class Word, uint32_t Block, uint32_t LengthBytes>
void LayOutFinalBlock(unsigned char* block, uint32_t hLen) {
    std::memset(block, 0, Block);
    block[hLen] = 0x80;
    StoreBigEndian(block + Block - 8, static_cast<uint64_t>(Block + hLen) * 8);
}

template <class Ctx, class Word, uint32_t Block, uint32_t LengthBytes>
int Iterate(const ZQ_HMAC_CTX* h, unsigned char* u, unsigned char* t, uint32_t n, uint32_t rounds) {
    using S = Shape<Ctx, Word, Block, LengthBytes>;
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
    LayOutFinalBlock<S, Word, Block, LengthBytes>(blockInner, hLen);
    LayOutFinalBlock<S, Word, Block, LengthBytes>(blockOuter, hLen);
    std::memcpy(blockInner, u, hLen);
    // The compression reads only the chaining words and the block.
    constexpr size_t kChain = (std::is_same<Ctx, SHA_CTX>::value ? 5 : 8) * sizeof(Word);
    for (uint32_t j = 0; j < rounds; ++j) {
        std::memcpy(S::Words(&work), S::Words(&inner), kChain);
        S::Compress(&work, blockInner);
        for (uint32_t w = 0; w < words; ++w) StoreBigEndian(blockOuter + w * sizeof(Word), S::Words(&work)[w]);
        std::memcpy(S::Words(&work), S::Words(&outer), kChain);
        S::Compress(&work, blockOuter);
        for (uint32_t w = 0; w < words; ++w) StoreBigEndian(blockInner + w * sizeof(Word), S::Words(&work)[w]);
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
        case 64: return Iterate<SHA_CTX, uint32_t, 64, 8>(h, u, t, n, rounds);
        case 675:
        case 672: return Iterate<SHA256_CTX, uint32_t, 64, 8>(h, u, t, n, rounds);
        case 673:
        case 674: return Iterate<SHA512_CTX, uint64_t, 128, 16>(h, u, t, n, rounds);
        default: return 0;
    }
}
