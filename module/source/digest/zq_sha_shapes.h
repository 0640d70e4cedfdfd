// SHA-1 and SHA-2 straight on the compression function, for the callers that
// lay out their own final blocks (the PBKDF2 iteration, the generators'
// output loops): the library record of each shape, its chaining-value words
// and the single-block compression. Compiled only where OpenSSL's low-level
// SHA interface is declared (OPENSSL_SUPPRESS_DEPRECATED before any include).
#pragma once

#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zq {
namespace digest {
namespace sha {

template <class Ctx, class Word, uint32_t Block, uint32_t ChainWords>
struct Shape {
    using Record = Ctx;
    using WordType = Word;
    static constexpr uint32_t kBlock = Block;
    static constexpr size_t kChain = ChainWords * sizeof(Word);  // the bytes the compression reads besides the block
    static Word* Words(Ctx* c);
    static void Compress(Ctx* c, const unsigned char* block);
    // The record has absorbed exactly one block (an HMAC pad) and holds no pending bytes.
    static bool AfterOneBlock(const Ctx* c);
};

using Sha1 = Shape<SHA_CTX, uint32_t, 64, 5>;
using Sha256 = Shape<SHA256_CTX, uint32_t, 64, 8>;
using Sha512 = Shape<SHA512_CTX, uint64_t, 128, 8>;

template <> inline uint32_t* Sha1::Words(SHA_CTX* c) { return &c->h0; }
template <> inline void Sha1::Compress(SHA_CTX* c, const unsigned char* b) { SHA1_Transform(c, b); }
template <> inline bool Sha1::AfterOneBlock(const SHA_CTX* c) { return c->num == 0 && c->Nl == 512 && c->Nh == 0; }
template <> inline uint32_t* Sha256::Words(SHA256_CTX* c) { return c->h; }
template <> inline void Sha256::Compress(SHA256_CTX* c, const unsigned char* b) { SHA256_Transform(c, b); }
template <> inline bool Sha256::AfterOneBlock(const SHA256_CTX* c) {
    return c->num == 0 && c->Nl == 512 && c->Nh == 0;
}
template <> inline uint64_t* Sha512::Words(SHA512_CTX* c) { return reinterpret_cast<uint64_t*>(c->h); }
template <> inline void Sha512::Compress(SHA512_CTX* c, const unsigned char* b) { SHA512_Transform(c, b); }
template <> inline bool Sha512::AfterOneBlock(const SHA512_CTX* c) {
    return c->num == 0 && c->Nl == 1024 && c->Nh == 0;
}

inline void StoreBigEndian(unsigned char* p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void StoreBigEndian(unsigned char* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The first `bytes` bytes of the digest (a whole number of words for every
// SHA-1 and SHA-2 length) from the chaining words.
template <class S>
inline void StoreDigest(unsigned char* out, const typename S::WordType* words, size_t bytes) {
    for (size_t w = 0; w < bytes / sizeof(typename S::WordType); ++w)
        StoreBigEndian(out + w * sizeof(typename S::WordType), words[w]);
}

// FIPS 180-4, 5.1: a final block for `messageBits` bits of message of which
// the last `tail` bytes sit at its start: then 0x80, zeros, the bit length
// (its high half zero for every length here).
template <class S>
inline void LayOutFinalBlock(unsigned char* block, size_t tail, uint64_t messageBits) {
    std::memset(block, 0, S::kBlock);
    block[tail] = 0x80;
    StoreBigEndian(block + S::kBlock - 8, messageBits);
}

}  // namespace sha
}  // namespace digest
}  // namespace zq
