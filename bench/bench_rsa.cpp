// RSA-512 public encryption and private decryption for each padding: one
// asymmetric key context against one EVP_PKEY, both set up once from the
// same key (made by OpenSSL, e = 65537), on the same one-block input. A slot
// call is complete in itself (padding chosen per call), so each EVP call
// sets up its EVP_PKEY_CTX for the operation and padding on that key; the
// rows marked "ctx kept" reuse one EVP_PKEY_CTX instead. Both sides keep
// their Montgomery values with the key, made once. The module takes the
// padding's random bytes from the caller (fixed here); OpenSSL draws its own.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "zqbench.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kParams[8] = {OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                                OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                                OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};

void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One key for every entry: OpenSSL's key and the same key as a blob.
struct SharedKey {
    EVP_PKEY* pkey = nullptr;
    Bytes blob;
    SharedKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        zqbench::Require(ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
                             EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 512) == 1 && EVP_PKEY_keygen(ctx, &pkey) == 1,
                         "EVP_PKEY_keygen");
        EVP_PKEY_CTX_free(ctx);
        blob.assign(56, 0);
        PutLe32(blob, 0, 16);
        PutLe32(blob, 4, 256);
        PutLe32(blob, 8, 1);
        PutLe32(blob, 16, ZQ_RSA_BLOB_MAGIC);
        PutLe32(blob, 20, 512);
        for (size_t i = 0; i < 8; ++i) {
            BIGNUM* bn = nullptr;
            zqbench::Require(EVP_PKEY_get_bn_param(pkey, kParams[i], &bn) == 1, "EVP_PKEY_get_bn_param");
            const size_t n = static_cast<size_t>(BN_num_bytes(bn));
            PutLe32(blob, 24 + 4 * i, static_cast<uint32_t>(n));
            blob.resize(blob.size() + n);
            BN_bn2bin(bn, blob.data() + blob.size() - n);
            BN_clear_free(bn);
        }
        PutLe32(blob, 12, static_cast<uint32_t>(blob.size() - 16));
    }
};

SharedKey& Key() {
    static SharedKey* k = new SharedKey;
    return *k;
}

int LibraryPadding(uint32_t padding) {
    return padding == ZQ_RSA_PAD_OAEP ? RSA_PKCS1_OAEP_PADDING
                                      : padding == ZQ_RSA_PAD_PKCS1 ? RSA_PKCS1_PADDING : RSA_NO_PADDING;
}

class RsaPair : public zqbench::Pair {
public:
    RsaPair(uint32_t padding, bool encrypt, bool keepCtx)
        : padding_(padding), encrypt_(encrypt), out_(64), kept_(keepCtx ? Setup(padding, encrypt) : nullptr) {
        const CryptoExportTable& t = zqbench::Table();
        zqbench::Require(t.CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1) == ZQ_S_OK, "RSA switch");
        uint32_t size = sizeof buffer_;
        zqbench::Require(t.CryptoAsymCreate(ZQ_ALG_RSA, padding, Key().blob.data(),
                                            static_cast<uint32_t>(Key().blob.size()), buffer_, &size,
                                            &ctx_) == ZQ_S_OK,
                         "CryptoAsymCreate");
        const size_t block = padding == ZQ_RSA_PAD_OAEP ? 22 : padding == ZQ_RSA_PAD_PKCS1 ? 53 : 64;
        message_.assign(block, 0x5A);
        if (padding == ZQ_RSA_PAD_NONE) message_[0] = 0;
        const size_t random = padding == ZQ_RSA_PAD_OAEP ? 20 : padding == ZQ_RSA_PAD_PKCS1 ? 64 - block - 3 : 0;
        random_.assign(random, 0x3C);
        EVP_PKEY_CTX_free(Setup(padding, encrypt));
        // The ciphertext both sides decrypt.
        uint32_t rl = static_cast<uint32_t>(random_.size()), ol = 64;
        cipher_.assign(64, 0);
        zqbench::Require(t.CryptoAsymEncrypt(ctx_, padding, message_.data(), static_cast<uint32_t>(message_.size()),
                                             random_.empty() ? nullptr : random_.data(), &rl, cipher_.data(),
                                             &ol) == ZQ_S_OK,
                         "CryptoAsymEncrypt");
    }
    ~RsaPair() override {
        zqbench::Table().CryptoAsymDestroy(ctx_);
        EVP_PKEY_CTX_free(kept_);
    }
    void RunModule(size_t iterations) override {
        const CryptoExportTable& t = zqbench::Table();
        ZQ_RESULT r = ZQ_S_OK;
        for (size_t i = 0; i < iterations; ++i) {
            uint32_t ol = 64;
            if (encrypt_) {
                uint32_t rl = static_cast<uint32_t>(random_.size());
                r |= t.CryptoAsymEncrypt(ctx_, 0, message_.data(), static_cast<uint32_t>(message_.size()),
                                         random_.empty() ? nullptr : random_.data(), &rl, out_.data(), &ol);
            } else {
                r |= t.CryptoAsymDecrypt(ctx_, 0, cipher_.data(), 64, out_.data(), &ol);
            }
        }
        zqbench::Require(r == ZQ_S_OK, encrypt_ ? "CryptoAsymEncrypt" : "CryptoAsymDecrypt");
    }
    void RunOpenssl(size_t iterations) override {
        int ok = 1;
        for (size_t i = 0; i < iterations; ++i) {
            // A call complete in itself, as a slot call is: the operation
            // and its padding are set up on the key for this call.
            EVP_PKEY_CTX* ctx = kept_ != nullptr ? kept_ : Setup(padding_, encrypt_);
            size_t n = 64;
            ok &= encrypt_ ? EVP_PKEY_encrypt(ctx, out_.data(), &n, message_.data(), message_.size())
                           : EVP_PKEY_decrypt(ctx, out_.data(), &n, cipher_.data(), cipher_.size());
            if (ctx != kept_) EVP_PKEY_CTX_free(ctx);
        }
        zqbench::Require(ok == 1, encrypt_ ? "EVP_PKEY_encrypt" : "EVP_PKEY_decrypt");
    }

private:
    static EVP_PKEY_CTX* Setup(uint32_t padding, bool encrypt) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, Key().pkey, nullptr);
        bool ok = ctx != nullptr && (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, LibraryPadding(padding)) == 1;
        if (ok && padding == ZQ_RSA_PAD_OAEP)
            ok = EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) == 1 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1()) == 1;
        zqbench::Require(ok, "EVP_PKEY_CTX set-up");
        return ctx;
    }

    uint32_t padding_;
    bool encrypt_;
    alignas(16) uint8_t buffer_[256];
    ZqAsymContext* ctx_ = nullptr;
    Bytes message_, random_, cipher_, out_;
    EVP_PKEY_CTX* kept_;
};

template <uint32_t Padding, bool Encrypt, bool KeepCtx = false>
std::unique_ptr<zqbench::Pair> Make() {
    return std::unique_ptr<zqbench::Pair>(new RsaPair(Padding, Encrypt, KeepCtx));
}

ZQBENCH_PAIR("RSA-512 encrypt OAEP", 22, Make<ZQ_RSA_PAD_OAEP, true>);
ZQBENCH_PAIR("RSA-512 encrypt PKCS1", 53, Make<ZQ_RSA_PAD_PKCS1, true>);
ZQBENCH_PAIR("RSA-512 encrypt raw", 64, Make<ZQ_RSA_PAD_NONE, true>);
ZQBENCH_PAIR("RSA-512 decrypt OAEP", 64, Make<ZQ_RSA_PAD_OAEP, false>);
ZQBENCH_PAIR("RSA-512 decrypt PKCS1", 64, Make<ZQ_RSA_PAD_PKCS1, false>);
ZQBENCH_PAIR("RSA-512 decrypt raw", 64, Make<ZQ_RSA_PAD_NONE, false>);
ZQBENCH_PAIR("RSA-512 encrypt OAEP ctx kept", 22, Make<ZQ_RSA_PAD_OAEP, true, true>);
ZQBENCH_PAIR("RSA-512 decrypt OAEP ctx kept", 64, Make<ZQ_RSA_PAD_OAEP, false, true>);

}  // namespace
