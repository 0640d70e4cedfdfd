// AES through the cipher slots against OpenSSL's EVP interface: every mode
// and direction, AES-128 and AES-256, at 16 B, 1 KiB and 16 KiB per call.
// Each module call is complete in itself (IV in, no chaining kept), so EVP
// runs the same way: a context keyed once, then per call the IV set with
// EVP_CipherInit_ex and one EVP_CipherUpdate and EVP_CipherFinal_ex.
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "zqbench.h"

namespace {

struct Mode {
    const char* name;
    uint32_t mode;
    bool hasIv;
    uint32_t keyPieces;  // XTS: two AES keys
    const EVP_CIPHER* (*evp128)();
    const EVP_CIPHER* (*evp256)();
};

const Mode kModes[] = {
    {"ECB", ZQ_CIPHER_MODE_ECB, false, 1, EVP_aes_128_ecb, EVP_aes_256_ecb},
    {"CBC", ZQ_CIPHER_MODE_CBC, true, 1, EVP_aes_128_cbc, EVP_aes_256_cbc},
    {"CFB128", ZQ_CIPHER_MODE_CFB128, true, 1, EVP_aes_128_cfb128, EVP_aes_256_cfb128},
    {"CFB8", ZQ_CIPHER_MODE_CFB8, true, 1, EVP_aes_128_cfb8, EVP_aes_256_cfb8},
    {"XTS", ZQ_CIPHER_MODE_XTS, true, 2, EVP_aes_128_xts, EVP_aes_256_xts},
};

class CipherPair : public zqbench::Pair {
public:
    CipherPair(const Mode& m, uint32_t bits, bool encrypt, uint32_t bytes)
        : mode_(m), encrypt_(encrypt), in_(bytes), out_(bytes), iv_(16), context_(1024) {
        std::mt19937 rng(bits * 131 + bytes + m.mode * 7 + (encrypt ? 1 : 0));
        for (auto& b : in_) b = static_cast<uint8_t>(rng());
        for (auto& b : iv_) b = static_cast<uint8_t>(rng());
        // A key the strength rule accepts: only the last 7 bytes of each AES key non-zero.
        const uint32_t piece = bits / 8;
        std::vector<uint8_t> key(piece * m.keyPieces, 0);
        for (uint32_t p = 0; p < m.keyPieces; ++p)
            for (uint32_t i = piece - 7; i < piece; ++i) key[p * piece + i] = static_cast<uint8_t>(rng() | 1);
        if (m.keyPieces == 2) key[piece + piece - 1] ^= 0x5A;  // XTS keys must differ for EVP

        const CryptoExportTable& t = zqbench::Table();
        uint32_t size = static_cast<uint32_t>(context_.size());
        zqbench::Require(ZQ_SUCCEEDED(t.CryptoCipherCreate(ZQ_CIPHER_AES, m.mode, bits, key.data(),
                                                            static_cast<uint32_t>(key.size()), context_.data(),
                                                            &size, &ctx_)),
                         "CryptoCipherCreate");
        evp_ = EVP_CIPHER_CTX_new();
        zqbench::Require(evp_ != nullptr &&
                             EVP_CipherInit_ex(evp_, bits == 128 ? m.evp128() : m.evp256(), nullptr, key.data(),
                                               m.hasIv ? iv_.data() : nullptr, encrypt ? 1 : 0) == 1 &&
                             EVP_CIPHER_CTX_set_padding(evp_, 0) == 1,
                         "EVP_CipherInit_ex");
        // Both sides must do the same work.
        RunModule(1);
        const std::vector<uint8_t> ours = out_;
        RunOpenssl(1);
        zqbench::Require(ours == out_, "module and EVP agreeing");
    }
    ~CipherPair() override {
        zqbench::Table().CryptoCipherDestroy(ctx_);
        EVP_CIPHER_CTX_free(evp_);
    }

    void RunModule(size_t n) override {
        const CryptoExportTable& t = zqbench::Table();
        const PFN_CryptoCipherEncrypt call = encrypt_ ? t.CryptoCipherEncrypt : t.CryptoCipherDecrypt;
        const uint32_t length = static_cast<uint32_t>(in_.size());
        const uint32_t ivLength = mode_.hasIv ? 16 : 0;
        ZQ_RESULT r = ZQ_S_OK;
        for (size_t i = 0; i < n; ++i) {
            uint32_t written = length;
            r |= call(ctx_, in_.data(), length, mode_.hasIv ? iv_.data() : nullptr, ivLength, out_.data(), &written);
        }
        zqbench::Require(ZQ_SUCCEEDED(r), encrypt_ ? "CryptoCipherEncrypt" : "CryptoCipherDecrypt");
    }

    void RunOpenssl(size_t n) override {
        const int enc = encrypt_ ? 1 : 0;
        const int length = static_cast<int>(in_.size());
        const uint8_t* iv = mode_.hasIv ? iv_.data() : nullptr;
        int ok = 1;
        for (size_t i = 0; i < n; ++i) {
            int written = 0, tail = 0;
            ok &= EVP_CipherInit_ex(evp_, nullptr, nullptr, nullptr, iv, enc);
            ok &= EVP_CipherUpdate(evp_, out_.data(), &written, in_.data(), length);
            ok &= EVP_CipherFinal_ex(evp_, out_.data() + written, &tail);
        }
        zqbench::Require(ok == 1, "EVP_CipherUpdate");
    }

private:
    const Mode& mode_;
    bool encrypt_;
    std::vector<uint8_t> in_, out_, iv_, context_;
    ZqCipherContext* ctx_ = nullptr;
    EVP_CIPHER_CTX* evp_ = nullptr;
};

// Registration from a table: mode x key bits x direction x size.
struct Registrations {
    std::vector<std::unique_ptr<zqbench::Registrar>> list;
    Registrations() {
        const uint32_t kBits[] = {128, 256};
        const uint32_t kSizes[] = {16, 1024, 16384};
        for (const Mode& m : kModes)
            for (uint32_t bits : kBits)
                for (int encrypt = 1; encrypt >= 0; --encrypt)
                    for (uint32_t bytes : kSizes) {
                        const std::string name = "AES-" + std::to_string(bits) + "-" + m.name +
                                                 (encrypt ? " enc" : " dec");
                        const Mode* mp = &m;
                        list.emplace_back(new zqbench::Registrar(name, bytes, [mp, bits, encrypt, bytes] {
                            return std::unique_ptr<zqbench::Pair>(new CipherPair(*mp, bits, encrypt != 0, bytes));
                        }));
                    }
    }
};
const Registrations g_registrations;

}  // namespace
