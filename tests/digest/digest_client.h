// Shared pieces of the digest family's client tests: the algorithms with
// their EVP names and context sizes, and small owners of context buffers.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "zq_test_library.h"
#include "zq_vectors.h"

namespace digesttest {

using zqtest::Bytes;

constexpr bool kWord64 = sizeof(void*) == 8;

struct Algo {
    uint32_t family, bits;
    const char* evp;    // the oracle's name
    const char* stem;   // vector file stem: "SHA256", "SHA3_256"
    uint32_t digestCtx64, digestCtx32;
    uint32_t macCtx64, macCtx32;  // 0: no MAC
    uint32_t bytes() const { return bits / 8; }
};

inline const std::vector<Algo>& Algos() {
    static const std::vector<Algo> all = {
        {ZQ_DIGEST_SHA1, 160, "SHA1", "SHA1", 196, 160, 652, 552},
        {ZQ_DIGEST_SHA2, 224, "SHA224", "SHA224", 212, 176, 700, 600},
        {ZQ_DIGEST_SHA2, 256, "SHA256", "SHA256", 212, 176, 700, 600},
        {ZQ_DIGEST_SHA2, 384, "SHA384", "SHA384", 316, 280, 1012, 912},
        {ZQ_DIGEST_SHA2, 512, "SHA512", "SHA512", 316, 280, 1012, 912},
        {ZQ_DIGEST_SHA3, 224, "SHA3-224", "SHA3_224", 324, 288, 0, 0},
        {ZQ_DIGEST_SHA3, 256, "SHA3-256", "SHA3_256", 324, 288, 0, 0},
        {ZQ_DIGEST_SHA3, 384, "SHA3-384", "SHA3_384", 324, 288, 0, 0},
        {ZQ_DIGEST_SHA3, 512, "SHA3-512", "SHA3_512", 324, 288, 0, 0},
    };
    return all;
}

inline std::vector<Algo> MacAlgos() {
    std::vector<Algo> out;
    for (const Algo& a : Algos())
        if (a.macCtx64 != 0) out.push_back(a);
    return out;
}

inline Bytes EvpDigest(const Algo& a, const Bytes& msg) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_Digest(msg.data(), msg.size(), out.data(), &n, EVP_get_digestbyname(a.evp), nullptr);
    out.resize(n);
    return out;
}

Bytes EvpHmac(const Algo& a, const Bytes& key, const Bytes& msg);

// A digest context in a buffer of exactly the size the module asks for.
struct DigestCtx {
    const CryptoExportTable& t;
    std::vector<uint8_t> buffer;
    ZqDigestContext* ctx = nullptr;
    DigestCtx(const CryptoExportTable& table, const Algo& a);
    ~DigestCtx();
    Bytes Hash(const Bytes& msg, size_t split = 0);  // reset, update (in two parts at split), final
};

// A MAC context likewise.
struct MacCtx {
    const CryptoExportTable& t;
    std::vector<uint8_t> buffer;
    ZqMacContext* ctx = nullptr;
    MacCtx(const CryptoExportTable& table, const Algo& a, const Bytes& key);
    ~MacCtx();
    Bytes Mac(const Bytes& msg, size_t split = 0);  // init without the key, update, final
};

}  // namespace digesttest
