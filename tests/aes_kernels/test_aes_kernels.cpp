// The mode kernels against OpenSSL's EVP interface as the oracle, on random
// keys, IVs and data of many lengths, aligned and not, in place and not; and
// XTS against the CAVP XTSGen known answers. Every case runs on each dispatch
// level the test hook allows (widest form, no zmm form, library routines
// only), so every form this processor can run is checked.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "symmetric/zq_aes_kernels.h"
#include "symmetric/zq_aes_kernels_forms.h"
#include "zq_module_state.h"
#include "zq_ossl_aesni.h"
#include "zq_vectors.h"

namespace {

namespace k = zq::symmetric::aes::kernels;
using zqtest::Bytes;

enum class Mode { kEcb, kCbc, kCfb128, kCfb8, kXts };

struct ModeRow {
    const char* name;
    Mode mode;
    int bits;
    const EVP_CIPHER* (*evp)();
};

const ModeRow kModes[] = {
    {"ECB-128", Mode::kEcb, 128, EVP_aes_128_ecb},       {"ECB-256", Mode::kEcb, 256, EVP_aes_256_ecb},
    {"CBC-128", Mode::kCbc, 128, EVP_aes_128_cbc},       {"CBC-256", Mode::kCbc, 256, EVP_aes_256_cbc},
    {"CFB128-128", Mode::kCfb128, 128, EVP_aes_128_cfb128}, {"CFB128-256", Mode::kCfb128, 256, EVP_aes_256_cfb128},
    {"CFB8-128", Mode::kCfb8, 128, EVP_aes_128_cfb8},    {"CFB8-256", Mode::kCfb8, 256, EVP_aes_256_cfb8},
    {"XTS-128", Mode::kXts, 128, EVP_aes_128_xts},       {"XTS-256", Mode::kXts, 256, EVP_aes_256_xts},
};

size_t KeyBytes(const ModeRow& m) { return static_cast<size_t>(m.bits / 8) * (m.mode == Mode::kXts ? 2 : 1); }

Bytes Oracle(const ModeRow& m, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int n = 0, tail = 0;
    const bool ok = EVP_CipherInit_ex(ctx, m.evp(), nullptr, key.data(), m.mode == Mode::kEcb ? nullptr : iv.data(),
                                      encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok) << m.name << " oracle failed, length " << in.size();
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// Runs one kernel on AES-NI schedules made from the raw key.
void Kernel(const ModeRow& m, bool encrypt, const Bytes& key, const uint8_t* iv, const uint8_t* in, uint8_t* out,
            size_t length) {
    const int bits = m.bits;
    AES_KEY enc, dec, tweak;
    ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), bits, &enc));
    ASSERT_EQ(0, aesni_set_decrypt_key(key.data(), bits, &dec));
    switch (m.mode) {
    case Mode::kEcb:
        encrypt ? k::EcbEncrypt(in, out, length, &enc) : k::EcbDecrypt(in, out, length, &dec);
        break;
    case Mode::kCbc:
        encrypt ? k::CbcEncrypt(in, out, length, &enc, iv) : k::CbcDecrypt(in, out, length, &dec, iv);
        break;
    case Mode::kCfb128:
        encrypt ? k::Cfb128Encrypt(in, out, length, &enc, iv) : k::Cfb128Decrypt(in, out, length, &enc, iv);
        break;
    case Mode::kCfb8:
        encrypt ? k::Cfb8Encrypt(in, out, length, &enc, iv) : k::Cfb8Decrypt(in, out, length, &enc, iv);
        break;
    case Mode::kXts:
        ASSERT_EQ(0, aesni_set_encrypt_key(key.data() + bits / 8, bits, &tweak));
        encrypt ? k::XtsEncrypt(in, out, length, &enc, &tweak, iv) : k::XtsDecrypt(in, out, length, &dec, &tweak, iv);
        break;
    }
}

// Where the kernel reads and writes, relative to 64-byte aligned storage.
struct Placement {
    const char* name;
    size_t inOffset;
    size_t outOffset;
    bool inPlace;
};
const Placement kPlacements[] = {
    {"aligned", 0, 0, false},
    {"unaligned", 1, 7, false},
    {"in place", 3, 3, true},
};

std::vector<size_t> Lengths(Mode mode) {
    std::vector<size_t> v;
    switch (mode) {
    case Mode::kEcb:
    case Mode::kCbc:
        for (size_t n = 0; n <= 640; n += 16) v.push_back(n);
        v.push_back(16384);
        v.push_back(65536 + 48);
        break;
    case Mode::kCfb128:
    case Mode::kCfb8:
        for (size_t n = 0; n <= 400; ++n) v.push_back(n);
        v.push_back(16384);
        v.push_back(65536 + 7);
        break;
    case Mode::kXts:
        for (size_t n = 16; n <= 600; ++n) v.push_back(n);
        v.push_back(16384);
        v.push_back(65536 + 9);
        break;
    }
    return v;
}

class AesKernels : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        zq::module::RunProcessorProbe();
        if (!zq::module::AesNiAvailable()) GTEST_SKIP() << "no AES-NI: the kernels are never called";
        ZQ_test_limit_aes_kernels(GetParam());
    }
    void TearDown() override { ZQ_test_limit_aes_kernels(0); }
};

// Runs the kernel on `in` at the placement and returns what it wrote, checking
// that nothing around the output and neither the IV was touched.
Bytes RunPlaced(const ModeRow& m, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                const Placement& p) {
    constexpr size_t kGuard = 64;
    constexpr uint8_t kFill = 0xA5;
    const size_t n = in.size();
    std::vector<uint8_t> outStore(n + 2 * kGuard + 64, kFill);
    std::vector<uint8_t> inStore(n + 2 * kGuard + 64);
    uint8_t* outBase = outStore.data() + (64 - reinterpret_cast<uintptr_t>(outStore.data()) % 64) % 64 + kGuard;
    uint8_t* inBase = inStore.data() + (64 - reinterpret_cast<uintptr_t>(inStore.data()) % 64) % 64 + kGuard;
    uint8_t* out = outBase + p.outOffset;
    const uint8_t* src = p.inPlace ? out : inBase + p.inOffset;
    if (n != 0) std::memcpy(const_cast<uint8_t*>(src), in.data(), n);
    Bytes ivCopy = iv;
    Kernel(m, encrypt, key, ivCopy.data(), src, out, n);
    EXPECT_EQ(iv, ivCopy) << "IV written";
    for (const uint8_t* q = outStore.data(); q < outStore.data() + outStore.size(); ++q)
        if ((q < out || q >= out + n) && *q != kFill) {
            ADD_FAILURE() << "written outside the output, at " << (q - out);
            break;
        }
    return Bytes(out, out + n);
}

TEST_P(AesKernels, MatchTheOracleOnRandomData) {
    std::mt19937 rng(20261218u + static_cast<unsigned>(GetParam()));
    auto random = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    for (const ModeRow& m : kModes) {
        for (size_t length : Lengths(m.mode)) {
            const Bytes key = random(KeyBytes(m));
            const Bytes iv = random(16);
            const Bytes plain = random(length);
            const Bytes cipher = Oracle(m, true, key, iv, plain);
            for (const Placement& p : kPlacements) {
                SCOPED_TRACE(std::string(m.name) + ", " + p.name + ", length " + std::to_string(length));
                ASSERT_EQ(cipher, RunPlaced(m, true, key, iv, plain, p)) << "encryption";
                ASSERT_EQ(plain, RunPlaced(m, false, key, iv, cipher, p)) << "decryption";
            }
        }
    }
}

struct XtsFile {
    const char* file;
    int bits;
};
const XtsFile kXtsFiles[] = {
    {"aes/XTSGenAES128_tweak_hexstr.rsp", 128},
    {"aes/XTSGenAES256_tweak_hexstr.rsp", 256},
};

TEST_P(AesKernels, XtsKnownAnswers) {
    for (const XtsFile& f : kXtsFiles) {
        const ModeRow& m = f.bits == 128 ? kModes[8] : kModes[9];
        size_t used = 0;
        for (const zqtest::RspRecord& r : zqtest::ReadRsp(f.file)) {
            if (r.Int("DataUnitLen") % 8 != 0) continue;  // bit-granular data units: not a byte interface
            const bool encrypt = r.section.count("ENCRYPT") != 0;
            const Bytes key = r.Hex("Key"), tweak = r.Hex("i"), pt = r.Hex("PT"), ct = r.Hex("CT");
            ASSERT_EQ(KeyBytes(m), key.size());
            const Bytes& in = encrypt ? pt : ct;
            const Bytes& expected = encrypt ? ct : pt;
            Bytes out(in.size());
            Kernel(m, encrypt, key, tweak.data(), in.data(), out.data(), in.size());
            ASSERT_EQ(expected, out) << f.file << " line " << r.line;
            ++used;
        }
        EXPECT_GT(used, 0u) << f.file;
    }
}

std::string LevelName(const ::testing::TestParamInfo<int>& i) {
    static const char* const kNames[] = {"widest", "no_zmm", "library"};
    return kNames[i.param];
}

INSTANTIATE_TEST_SUITE_P(Levels, AesKernels, ::testing::Values(0, 1, 2), LevelName);

}  // namespace
