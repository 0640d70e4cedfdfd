// Small helpers for the cipher client tests: a context in a buffer of its
// own with canary bytes behind it, strength-valid keys, and the descriptors.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zq_test_library.h"
#include "zq_vectors.h"

namespace cipher_test {

using zqtest::Bytes;

struct Descriptor {
    const char* name;
    uint32_t mode, bits, keySize;
    uint32_t size64, size32;  // context sizes
};

constexpr bool kWord64 = sizeof(void*) == 8;

const Descriptor kAll[] = {
    {"ECB-128", 1, 128, 16, 548, 524},   {"ECB-256", 1, 256, 32, 548, 524},
    {"CBC-128", 2, 128, 16, 548, 524},   {"CBC-256", 2, 256, 32, 548, 524},
    {"CFB128-128", 3, 128, 16, 308, 280}, {"CFB128-256", 3, 256, 32, 308, 280},
    {"XTS-128", 6, 128, 32, 796, 768},   {"XTS-256", 6, 256, 64, 796, 768},
    {"CFB8-128", 18, 128, 16, 308, 280}, {"CFB8-256", 18, 256, 32, 308, 280},
};

inline uint32_t ContextSize(const Descriptor& d) { return kWord64 ? d.size64 : d.size32; }
inline uint32_t Pieces(const Descriptor& d) { return d.mode == 6 ? 2 : 1; }

// A key whose pieces have random bytes in their last 7 places only.
inline Bytes WeakKey(const Descriptor& d, std::mt19937& rng) {
    Bytes k(d.keySize, 0);
    const uint32_t piece = d.keySize / Pieces(d);
    for (uint32_t p = 0; p < Pieces(d); ++p)
        for (uint32_t i = piece - 7; i < piece; ++i) k[p * piece + i] = static_cast<uint8_t>(rng());
    return k;
}

inline Bytes RandomBytes(size_t n, std::mt19937& rng) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

constexpr uint8_t kCanary = 0xC5;

// A context buffer (8-aligned, as a caller's allocation would be) with
// canary bytes behind the context.
class Context {
public:
    explicit Context(const CryptoExportTable& t) : t_(t), buffer_(1024 / 8 + 2) {
        std::memset(buffer_.data(), kCanary, buffer_.size() * 8);
    }
    ~Context() {
        if (ctx_ != nullptr) t_.CryptoCipherDestroy(ctx_);
    }
    ZQ_RESULT Create(const Descriptor& d, const void* key, uint32_t keyLength) {
        return Create(2, d.mode, d.bits, key, keyLength);
    }
    ZQ_RESULT Create(uint32_t alg, uint32_t mode, uint32_t bits, const void* key, uint32_t keyLength) {
        size_ = 1024;
        return t_.CryptoCipherCreate(alg, mode, bits, key, keyLength, bytes(), &size_, &ctx_);
    }
    ZQ_RESULT Import(const Bytes& blob) {
        size_ = 1024;
        return t_.CryptoCipherImportState(blob.data(), static_cast<uint32_t>(blob.size()), bytes(), &size_, &ctx_);
    }
    ZqCipherContext* get() const { return ctx_; }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(buffer_.data()); }
    uint32_t size() const { return size_; }
    // True when no byte behind the used length changed.
    bool CanaryIntact() {
        for (uint32_t i = size_; i < 1024; ++i)
            if (bytes()[i] != kCanary) return false;
        return true;
    }
    void Forget() { ctx_ = nullptr; }

private:
    const CryptoExportTable& t_;
    std::vector<uint64_t> buffer_;
    ZqCipherContext* ctx_ = nullptr;
    uint32_t size_ = 0;
};

}  // namespace cipher_test
