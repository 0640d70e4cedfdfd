// Helpers of the RNG suites: an RNG context in a vector of the negotiated
// size, and the mapping of the CAVP section names to (RNG type, bits).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zq_test_library.h"
#include "zq_vectors.h"

namespace rngtest {

using zqtest::Bytes;

// One context in its own buffer; destroyed with the object unless released.
class RngContext {
public:
    RngContext() = default;
    RngContext(const RngContext&) = delete;
    RngContext& operator=(const RngContext&) = delete;
    ~RngContext() { Destroy(); }

    ZQ_RESULT Create(const CryptoExportTable& t, uint32_t type, uint32_t bits, const Bytes& entropy,
                     const Bytes& nonce = {}, const Bytes& pers = {}) {
        Destroy();
        t_ = &t;
        uint32_t size = 0;
        ZQ_RESULT r = t.CryptoRngCreate(type, bits, entropy.data(), Len(entropy), nonce.data(), Len(nonce),
                                        pers.data(), Len(pers), nullptr, &size, &ctx_);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
        buffer_.assign(size, 0xA5);
        r = t.CryptoRngCreate(type, bits, entropy.data(), Len(entropy), nonce.data(), Len(nonce), pers.data(),
                              Len(pers), buffer_.data(), &size, &ctx_);
        if (r < 0) ctx_ = nullptr;
        return r;
    }
    ZQ_RESULT Generate(uint32_t length, Bytes& out, const Bytes& adin = {}, uint32_t* remaining = nullptr) {
        out.assign(length, 0);
        return t_->CryptoRngGenerate(ctx_, adin.data(), Len(adin), length, out.data(), remaining);
    }
    ZQ_RESULT Reseed(const Bytes& entropy, const Bytes& adin = {}) {
        return t_->CryptoRngReseed(ctx_, entropy.data(), Len(entropy), adin.data(), Len(adin));
    }
    void Destroy() {
        if (ctx_ != nullptr && t_ != nullptr) t_->CryptoRngDestroy(ctx_);
        ctx_ = nullptr;
    }
    ZqRngContext* get() const { return ctx_; }
    std::vector<uint8_t>& buffer() { return buffer_; }

    static uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

private:
    const CryptoExportTable* t_ = nullptr;
    std::vector<uint8_t> buffer_;
    ZqRngContext* ctx_ = nullptr;
};

struct Generator {
    uint32_t type;
    uint32_t bits;
};

// "[SHA-256]" in a Hash or HMAC file, "[AES-128 use df]" in the CTR file;
// false for sections this module does not offer.
inline bool FromSection(const std::string& mechanism, const std::string& name, Generator* g) {
    static const struct {
        const char* name;
        uint32_t bits;
    } digests[] = {{"SHA-1", 160}, {"SHA-224", 224}, {"SHA-256", 256}, {"SHA-384", 384}, {"SHA-512", 512}};
    if (mechanism == "CTR") {
        static const struct {
            const char* name;
            Generator g;
        } ciphers[] = {{"AES-128 use df", {ZQ_RNG_CTR_AES_DF, 128}},
                       {"AES-256 use df", {ZQ_RNG_CTR_AES_DF, 256}},
                       {"AES-128 no df", {ZQ_RNG_CTR_AES, 128}},
                       {"AES-256 no df", {ZQ_RNG_CTR_AES, 256}}};
        for (const auto& c : ciphers) {
            if (name == c.name) {
                *g = c.g;
                return true;
            }
        }
        return false;
    }
    for (const auto& d : digests) {
        if (name != d.name) continue;
        const bool sha1 = d.bits == 160;
        if (mechanism == "Hash")
            *g = {sha1 ? ZQ_RNG_HASH_SHA1 : ZQ_RNG_HASH_SHA2, d.bits};
        else
            *g = {sha1 ? ZQ_RNG_HMAC_SHA1 : ZQ_RNG_HMAC_SHA2, d.bits};
        return true;
    }
    return false;
}

// The algorithm line of a record's section (the bracket line without a value).
inline std::string AlgorithmOf(const zqtest::RspRecord& r) {
    for (const auto& kv : r.section) {
        if (kv.second.empty()) return kv.first;
    }
    return std::string();
}

}  // namespace rngtest
