// Digests, HMAC and PBKDF2 against OpenSSL EVP. Both sides reuse their
// contexts as a fair client would: the module resets one digest context (or
// restarts one MAC context without the key) per call; EVP re-inits one
// EVP_MD_CTX with a fetched digest (one EVP_MAC_CTX keyed once).
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>
#include <vector>

#include "zqbench.h"

namespace {

// One row ties the same hash to both sides: family and bits select the module's digest, evp is the
// name OpenSSL looks up. bits also fixes the output length, so SHA-1 with 160 gives 160 / 8 = 20
// bytes. label and evp double as the failure texts in Digest.
struct Algo {
    const char* label;
    const char* evp;
    uint32_t family, bits;
};

// These rows sit at namespace scope because the benchmark classes keep a reference to their row,
// not a copy. A row built as a temporary would leave that reference dangling.
const Algo kSha1{"SHA-1", "SHA1", ZQ_DIGEST_SHA1, 160};
const Algo kSha256{"SHA-256", "SHA256", ZQ_DIGEST_SHA2, 256};
const Algo kSha512{"SHA-512", "SHA512", ZQ_DIGEST_SHA2, 512};
const Algo kSha3_256{"SHA3-256", "SHA3-256", ZQ_DIGEST_SHA3, 256};
const Algo kSha3_512{"SHA3-512", "SHA3-512", ZQ_DIGEST_SHA3, 512};

// Hashes one message of repeated 0x61 bytes per iteration. The constructor prepares both sides and
// the run methods only loop, so set-up stays out of the loops. Both sides write to the same out_,
// and each overwrites what the other left there.
class Digest : public zqbench::Pair {
public:
    // implicitFetch: EVP gets the library's constant method (as EVP_sha256()
    // gives it), which it resolves again on every init: the common client form.
    Digest(const Algo& a, uint32_t bytes, bool implicitFetch = false)
        : a_(a), data_(bytes, 0x61), out_(a.bits / 8), implicitFetch_(implicitFetch) {
        const CryptoExportTable& t = zqbench::Table();
        uint32_t size = 0;
        // First of two calls: with a null buffer and size 0 it only serves to learn how large the
        // context is. The result is not looked at here; the call after the resize is the one that
        // must return ZQ_S_OK.
        t.CryptoDigestCreate(a.family, a.bits, nullptr, &size, &ctx_);
        buffer_.resize(size);
        zqbench::Require(t.CryptoDigestCreate(a.family, a.bits, buffer_.data(), &size, &ctx_) == ZQ_S_OK,
                         "CryptoDigestCreate");
        md_ = EVP_MD_fetch(nullptr, a.evp, nullptr);
        // This is the library's own constant object, so the destructor frees md_ but not legacy_.
        legacy_ = EVP_get_digestbyname(a.evp);
        evp_ = EVP_MD_CTX_new();
        zqbench::Require(md_ != nullptr && legacy_ != nullptr && evp_ != nullptr, "EVP_MD_fetch");
    }
    // The module context is destroyed in the body, while buffer_, the storage handed over for it,
    // still exists; members are released only afterwards.
    ~Digest() override {
        zqbench::Table().CryptoDigestDestroy(ctx_);
        EVP_MD_CTX_free(evp_);
        EVP_MD_free(md_);
    }
    void RunModule(size_t n) override {
        const CryptoExportTable& t = zqbench::Table();
        const uint32_t len = static_cast<uint32_t>(data_.size()), outLen = static_cast<uint32_t>(out_.size());
        bool ok = true;
        for (size_t i = 0; i < n; ++i) {
            // The reset starts a new message in each iteration. With n = 3 and 1024 bytes the loop
            // makes three digests of 1024 bytes, not one over 3072.
            t.CryptoDigestReset(ctx_);
            ok &= t.CryptoDigestUpdate(ctx_, data_.data(), len) == ZQ_S_OK;
            // outLen is the full digest size, bits / 8, for instance 32 for SHA-256.
            ok &= t.CryptoDigestFinal(ctx_, out_.data(), outLen) == ZQ_S_OK;
        }
        zqbench::Require(ok, a_.label);
    }
    void RunOpenssl(size_t n) override {
        bool ok = true;
        unsigned int outLen = 0;
        // Chosen once before the loop, so the two kinds of row run identical loops and differ only
        // in the method pointer that each init receives.
        const EVP_MD* md = implicitFetch_ ? legacy_ : md_;
        for (size_t i = 0; i < n; ++i) {
            // EVP_DigestInit_ex restarts the existing context, which EVP_DigestFinal_ex leaves
            // allocated, so one EVP_MD_CTX serves every iteration. Failures gather in ok and are
            // checked once after the loop, which keeps that check out of the repeated work.
            ok &= EVP_DigestInit_ex(evp_, md, nullptr) == 1;
            ok &= EVP_DigestUpdate(evp_, data_.data(), data_.size()) == 1;
            ok &= EVP_DigestFinal_ex(evp_, out_.data(), &outLen) == 1;
        }
        zqbench::Require(ok, a_.evp);
    }

private:
    const Algo& a_;
    // buffer_ backs ctx_ and must not be resized once the context has been created in it.
    std::vector<uint8_t> data_, out_, buffer_;
    bool implicitFetch_;
    ZqDigestContext* ctx_ = nullptr;
    EVP_MD* md_ = nullptr;
    const EVP_MD* legacy_ = nullptr;
    EVP_MD_CTX* evp_ = nullptr;
};

// Computes one tag per iteration under a key set in the constructor. Both run methods restart with
// a null key, so neither includes the key set-up in its loop.
class Hmac : public zqbench::Pair {
public:
    Hmac(const Algo& a, uint32_t bytes) : a_(a), data_(bytes, 0x61), out_(a.bits / 8) {
        // The nine listed values are followed by 23 zero bytes, since the array has 32 elements.
        // Both sides get all 32 through sizeof key.
        static const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        const CryptoExportTable& t = zqbench::Table();
        uint32_t size = 0;
        // The size query needs no key; the real key is passed in the second call, once buffer_ has
        // its final size.
        t.CryptoMacCreate(a.family, 0, a.bits, nullptr, 0, nullptr, &size, &ctx_);
        buffer_.resize(size);
        zqbench::Require(t.CryptoMacCreate(a.family, 0, a.bits, key, sizeof key, buffer_.data(), &size, &ctx_) ==
                             ZQ_S_OK,
                         "CryptoMacCreate");
        mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        evp_ = EVP_MAC_CTX_new(mac_);
        // The digest is chosen by name through a parameter. Size 0 makes OpenSSL take the length
        // with strlen, and the const_cast is there only because the constructor function takes a
        // non-const pointer.
        OSSL_PARAM params[2] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(a.evp), 0), OSSL_PARAM_END};
        // Key and digest are given here once. Later inits with null arguments depend on this call
        // having succeeded.
        zqbench::Require(evp_ != nullptr && EVP_MAC_init(evp_, key, sizeof key, params) == 1, "EVP_MAC_init");
    }
    ~Hmac() override {
        zqbench::Table().CryptoMacDestroy(ctx_);
        EVP_MAC_CTX_free(evp_);
        EVP_MAC_free(mac_);
    }
    void RunModule(size_t n) override {
        const CryptoExportTable& t = zqbench::Table();
        const uint32_t len = static_cast<uint32_t>(data_.size()), outLen = static_cast<uint32_t>(out_.size());
        bool ok = true;
        for (size_t i = 0; i < n; ++i) {
            // A null key with length 0 restarts the MAC under the key from creation. It has to
            // come first in each iteration, because the previous one ended with a final call.
            ok &= t.CryptoMacInit(ctx_, nullptr, 0) == ZQ_S_OK;
            ok &= t.CryptoMacUpdate(ctx_, data_.data(), len) == ZQ_S_OK;
            ok &= t.CryptoMacFinal(ctx_, out_.data(), outLen) == ZQ_S_OK;
        }
        zqbench::Require(ok, "HMAC (module)");
    }
    void RunOpenssl(size_t n) override {
        bool ok = true;
        size_t outLen = 0;
        for (size_t i = 0; i < n; ++i) {
            // The EVP counterpart: no key and no parameters, so the context keeps its key and
            // digest and only begins a new message.
            ok &= EVP_MAC_init(evp_, nullptr, 0, nullptr) == 1;
            ok &= EVP_MAC_update(evp_, data_.data(), data_.size()) == 1;
            ok &= EVP_MAC_final(evp_, out_.data(), &outLen, out_.size()) == 1;
        }
        zqbench::Require(ok, "HMAC (EVP)");
    }

private:
    const Algo& a_;
    std::vector<uint8_t> data_, out_, buffer_;
    ZqMacContext* ctx_ = nullptr;
    EVP_MAC* mac_ = nullptr;
    EVP_MAC_CTX* evp_ = nullptr;
};

// One derivation of one digest-length block per call.
class Pbkdf2 : public zqbench::Pair {
public:
    // The MAC context is created without a key, since the password goes in with each derivation.
    // out_ is one digest long, for example 64 bytes for SHA-512, so PBKDF2 computes a single
    // block.
    explicit Pbkdf2(const Algo& a) : a_(a), out_(a.bits / 8) {
        const CryptoExportTable& t = zqbench::Table();
        uint32_t size = 0;
        t.CryptoMacCreate(a.family, 0, a.bits, nullptr, 0, nullptr, &size, &ctx_);
        buffer_.resize(size);
        zqbench::Require(t.CryptoMacCreate(a.family, 0, a.bits, nullptr, 0, buffer_.data(), &size, &ctx_) == ZQ_S_OK,
                         "CryptoMacCreate");
        md_ = EVP_MD_fetch(nullptr, a.evp, nullptr);
    }
    ~Pbkdf2() override {
        zqbench::Table().CryptoMacDestroy(ctx_);
        EVP_MD_free(md_);
    }
    void RunModule(size_t n) override {
        const CryptoExportTable& t = zqbench::Table();
        bool ok = true;
        for (size_t i = 0; i < n; ++i) {
            // 8 and 16 are the lengths of kPassword and kSalt without their terminating zeros.
            // They are repeated in the OpenSSL call, so a changed string needs both places
            // updated.
            ok &= t.CryptoPbkdf2Derive(ctx_, kPassword, 8, kSalt, 16, kIterations, out_.data(),
                                       static_cast<uint32_t>(out_.size())) == ZQ_S_OK;
        }
        zqbench::Require(ok, "CryptoPbkdf2Derive");
    }
    void RunOpenssl(size_t n) override {
        bool ok = true;
        for (size_t i = 0; i < n; ++i) {
            ok &= PKCS5_PBKDF2_HMAC(kPassword, 8, reinterpret_cast<const unsigned char*>(kSalt), 16, kIterations, md_,
                                    static_cast<int>(out_.size()), out_.data()) == 1;
        }
        zqbench::Require(ok, "PKCS5_PBKDF2_HMAC");
    }

private:
    static constexpr const char* kPassword = "password";
    static constexpr const char* kSalt = "saltsaltsaltsalt";
    // The count is also written out in the row names below ("10000 it."), which must follow if it
    // changes.
    static constexpr uint32_t kIterations = 10000;
    const Algo& a_;
    std::vector<uint8_t> out_, buffer_;
    ZqMacContext* ctx_ = nullptr;
    EVP_MD* md_ = nullptr;
};

// The size appears twice in each row: once for the registration and once for the message the
// object allocates. The two must agree, or the row would be registered under a size it does not
// process.
ZQBENCH_PAIR(kSha1.label, 64, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha1, 64)); });
ZQBENCH_PAIR(kSha1.label, 1024, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha1, 1024)); });
ZQBENCH_PAIR(kSha1.label, 65536, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha1, 65536)); });
ZQBENCH_PAIR(kSha256.label, 64, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha256, 64)); });
ZQBENCH_PAIR(kSha256.label, 1024, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha256, 1024)); });
ZQBENCH_PAIR(kSha256.label, 65536, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha256, 65536)); });
ZQBENCH_PAIR(kSha512.label, 64, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha512, 64)); });
ZQBENCH_PAIR(kSha512.label, 1024, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha512, 1024)); });
ZQBENCH_PAIR(kSha512.label, 65536, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha512, 65536)); });
// The same, against EVP given the constant method on every init.
ZQBENCH_PAIR("SHA-1 (EVP constant method)", 64, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha1, 64, true)); });
// The third argument true selects legacy_. The name is a literal so that these rows stand apart
// from the ones using kSha256.label.
ZQBENCH_PAIR("SHA-256 (EVP constant method)", 64,
             [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha256, 64, true)); });
ZQBENCH_PAIR("SHA-512 (EVP constant method)", 64,
             [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha512, 64, true)); });
ZQBENCH_PAIR(kSha3_256.label, 64, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha3_256, 64)); });
ZQBENCH_PAIR(kSha3_256.label, 1024, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha3_256, 1024)); });
ZQBENCH_PAIR(kSha3_256.label, 65536, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha3_256, 65536)); });
ZQBENCH_PAIR(kSha3_512.label, 64, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha3_512, 64)); });
ZQBENCH_PAIR(kSha3_512.label, 1024, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha3_512, 1024)); });
ZQBENCH_PAIR(kSha3_512.label, 65536, [] { return std::unique_ptr<zqbench::Pair>(new Digest(kSha3_512, 65536)); });

// The name is spelled out because kSha256.label names only the bare hash.
ZQBENCH_PAIR("HMAC-SHA-256", 64, [] { return std::unique_ptr<zqbench::Pair>(new Hmac(kSha256, 64)); });
ZQBENCH_PAIR("HMAC-SHA-256", 1024, [] { return std::unique_ptr<zqbench::Pair>(new Hmac(kSha256, 1024)); });
ZQBENCH_PAIR("HMAC-SHA-256", 65536, [] { return std::unique_ptr<zqbench::Pair>(new Hmac(kSha256, 65536)); });

// The registered size is 0, as a derivation has no message length; the cost is set by the
// iteration count.
ZQBENCH_PAIR("PBKDF2-HMAC-SHA-1 10000 it.", 0, [] { return std::unique_ptr<zqbench::Pair>(new Pbkdf2(kSha1)); });
ZQBENCH_PAIR("PBKDF2-HMAC-SHA-256 10000 it.", 0, [] { return std::unique_ptr<zqbench::Pair>(new Pbkdf2(kSha256)); });
ZQBENCH_PAIR("PBKDF2-HMAC-SHA-512 10000 it.", 0, [] { return std::unique_ptr<zqbench::Pair>(new Pbkdf2(kSha512)); });

}  // namespace
