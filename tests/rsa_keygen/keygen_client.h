// Helpers of the key-generation client tests: an RNG context in a buffer of
// the negotiated size, a reader of RsaKeyBlob written here from the format
// (not through the module's parser), and big numbers of the system OpenSSL.
#pragma once

#include <openssl/bn.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zq_test_library.h"
#include "zq_vectors.h"

namespace keygentest {

using zqtest::Bytes;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

inline Bn BnOf(const Bytes& be) { return Bn(BN_bin2bn(be.data(), static_cast<int>(be.size()), nullptr)); }
inline Bn BnWord(unsigned long w) {
    Bn b(BN_new());
    BN_set_word(b.get(), w);
    return b;
}
inline std::string HexOf(const BIGNUM* b) {
    char* h = BN_bn2hex(b);
    std::string s(h);
    OPENSSL_free(h);
    return s;
}

inline Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

// Hash_DRBG SHA-256 with a given seed; 64 bytes of entropy serve both modes.
class Rng {
public:
    Rng() = default;
    Rng(const Rng&) = delete;
    Rng& operator=(const Rng&) = delete;
    ~Rng() {
        if (ctx_ != nullptr) t_->CryptoRngDestroy(ctx_);
    }
    ZQ_RESULT Create(const CryptoExportTable& t, uint8_t seed) {
        t_ = &t;
        const Bytes e = Pattern(64, seed), n = Pattern(16, 0x40);
        uint32_t size = 0;
        ZQ_RESULT r = t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), 64, n.data(), 16, nullptr, 0, nullptr,
                                        &size, &ctx_);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
        buffer_.assign(size, 0);
        r = t.CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), 64, n.data(), 16, nullptr, 0, buffer_.data(), &size,
                              &ctx_);
        if (r < 0) ctx_ = nullptr;
        return r;
    }
    ZqRngContext* get() const { return ctx_; }
    // Moves the generator's reseed counter, a u32 at a fixed place in the
    // context (head, then the generator with the counter at 80, or 44 in the
    // 32-bit build), as if that many generate calls had run.
    void SetReseedCounter(uint32_t counter) {
        const size_t head = sizeof(void*) == 8 ? 48 : 36, field = sizeof(void*) == 8 ? 80 : 44;
        std::memcpy(buffer_.data() + head + field, &counter, sizeof counter);
    }
    uint32_t Info(uint32_t selector) const {
        uint32_t v = 0;
        EXPECT_ZQ(ZQ_S_OK, t_->CryptoRngGetInfo(ctx_, selector, &v));
        return v;
    }

private:
    const CryptoExportTable* t_ = nullptr;
    Bytes buffer_;
    ZqRngContext* ctx_ = nullptr;
};

// An RsaKeyBlob taken apart by its documented layout.
struct Blob {
    uint32_t headerSize = 0, blobType = 0, version = 0, payloadSize = 0, magic = 0, bitLength = 0;
    Bytes component[8];  // e, d, n, p, q, d mod (p-1), d mod (q-1), q^-1 mod p
    bool ok = false;

    static uint32_t U32(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
    }
    explicit Blob(const uint8_t* b, size_t size) {
        if (size < 56) return;
        headerSize = U32(b);
        blobType = U32(b + 4);
        version = U32(b + 8);
        payloadSize = U32(b + 12);
        magic = U32(b + 16);
        bitLength = U32(b + 20);
        size_t at = 56;
        for (int i = 0; i < 8; ++i) {
            const uint32_t len = U32(b + 24 + 4 * i);
            if (at + len > size) return;
            component[i].assign(b + at, b + at + len);
            at += len;
        }
        ok = at == size;
    }
    Bn operator[](int i) const { return BnOf(component[i]); }
};

}  // namespace keygentest
