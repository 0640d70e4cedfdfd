// The mode kernels against OpenSSL's EVP interface as the oracle, on random
// keys, IVs and data of many lengths, aligned and not, in place and not; and
// XTS against the CAVP XTSGen known answers. Every case runs on each dispatch
// level the test hook allows (widest form, no zmm form, library routines
// only), so every form this processor can run is checked.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "symmetric/zq_aes_kernels.h"
#include "symmetric/zq_aes_kernels_forms.h"
#include "zq_cpu_features.h"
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
        zq::cpu::Probe();
        if (!zq::cpu::AesNi()) GTEST_SKIP() << "no AES-NI: the kernels are never called";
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

// IEEE 1619-2007 Annex B, as "Name: value" lines (a trailing backslash
// continues the value) with "Test: Encrypt" closing each vector.
struct AnnexBVector {
    Bytes key, iv, plain, cipher;
};

std::vector<AnnexBVector> ReadAnnexB(const std::string& relative) {
    std::vector<AnnexBVector> out;
    std::map<std::string, std::string> fields;
    std::string name, text = zqtest::ReadFile(zqtest::VectorPath(relative)), line;
    bool continued = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool continues = !line.empty() && line.back() == '\\';
        if (continues) line.pop_back();
        if (continued) {
            fields[name] += line;
        } else if (!line.empty() && line[0] != '#' && line.find(':') != std::string::npos) {
            name = line.substr(0, line.find(':'));
            fields[name] = line.substr(line.find(':') + 1);
            if (name == "Test") {
                out.push_back({zqtest::FromHex(fields["Key"]), zqtest::FromHex(fields["IV"]),
                               zqtest::FromHex(fields["Plaintext"]), zqtest::FromHex(fields["Ciphertext"])});
                fields.clear();
            }
        }
        continued = continues;
    }
    return out;
}

TEST_P(AesKernels, XtsAnnexBVectors) {
    const std::vector<AnnexBVector> vectors = ReadAnnexB("aes/XTS_IEEE1619-2007_AnnexB.txt");
    ASSERT_FALSE(vectors.empty());
    for (size_t i = 0; i < vectors.size(); ++i) {
        const AnnexBVector& v = vectors[i];
        SCOPED_TRACE("vector " + std::to_string(i + 1) + ", " + std::to_string(v.plain.size()) + " bytes");
        ASSERT_TRUE(v.key.size() == 32 || v.key.size() == 64);
        ASSERT_EQ(16u, v.iv.size());
        const ModeRow& m = v.key.size() == 32 ? kModes[8] : kModes[9];
        Bytes out(v.plain.size());
        Kernel(m, true, v.key, v.iv.data(), v.plain.data(), out.data(), out.size());
        EXPECT_EQ(v.cipher, out) << "encryption";
        Kernel(m, false, v.key, v.iv.data(), v.cipher.data(), out.data(), out.size());
        EXPECT_EQ(v.plain, out) << "decryption";
    }
}

// The round keys live in the heap here, so a copy of one in the stack can
// only come from the kernel.
struct HeapSchedules {
    AES_KEY enc, dec, tweak;
};

__attribute__((noinline)) void RunFromHeap(const ModeRow& m, bool encrypt, const HeapSchedules& s, const uint8_t* iv,
                                           const uint8_t* in, uint8_t* out, size_t length) {
    switch (m.mode) {
    case Mode::kEcb:
        encrypt ? k::EcbEncrypt(in, out, length, &s.enc) : k::EcbDecrypt(in, out, length, &s.dec);
        break;
    case Mode::kCbc:
        encrypt ? k::CbcEncrypt(in, out, length, &s.enc, iv) : k::CbcDecrypt(in, out, length, &s.dec, iv);
        break;
    case Mode::kCfb128:
        encrypt ? k::Cfb128Encrypt(in, out, length, &s.enc, iv) : k::Cfb128Decrypt(in, out, length, &s.enc, iv);
        break;
    case Mode::kCfb8:
        encrypt ? k::Cfb8Encrypt(in, out, length, &s.enc, iv) : k::Cfb8Decrypt(in, out, length, &s.enc, iv);
        break;
    case Mode::kXts:
        encrypt ? k::XtsEncrypt(in, out, length, &s.enc, &s.tweak, iv)
                : k::XtsDecrypt(in, out, length, &s.dec, &s.tweak, iv);
        break;
    }
}

// Round keys of either schedule found in a memory range.
int RoundKeyCopies(const HeapSchedules& s, int rounds, const volatile uint8_t* area, size_t size) {
    const uint8_t* enc = reinterpret_cast<const uint8_t*>(s.enc.rd_key);
    const uint8_t* dec = reinterpret_cast<const uint8_t*>(s.dec.rd_key);
    int copies = 0;
    for (size_t off = 0; off + 16 <= size; ++off) {
        uint8_t window[16];
        for (size_t i = 0; i < 16; ++i) window[i] = area[off + i];
        for (int r = 0; r <= rounds; ++r)
            copies += (std::memcmp(window, enc + 16 * r, 16) == 0) + (std::memcmp(window, dec + 16 * r, 16) == 0);
    }
    return copies;
}

// The `depth` bytes of stack below this call overlap the frames the kernel
// and its forms had.
__attribute__((noinline)) int RoundKeyCopiesBelow(const HeapSchedules& s, int rounds, size_t depth) {
    return RoundKeyCopies(s, rounds, static_cast<volatile uint8_t*>(__builtin_alloca(depth)), depth);
}

#if defined(__x86_64__)
// The vector registers as the kernel left them: xmm0-15, and zmm0-31 where
// the processor has them.
struct Registers {
    alignas(64) uint8_t bytes[32 * 64];
    size_t size = 0;
};
__attribute__((noinline)) void RunAndCapture(const ModeRow& m, bool encrypt, const HeapSchedules& s,
                                             const uint8_t* iv, const uint8_t* in, uint8_t* out, size_t length,
                                             Registers* regs) {
    RunFromHeap(m, encrypt, s, iv, in, out, length);
    uint8_t* p = regs->bytes;
    if (__builtin_cpu_supports("avx512f")) {
        __asm__ volatile(
            "vmovdqu64 %%zmm0, 0(%0)\n\tvmovdqu64 %%zmm1, 64(%0)\n\tvmovdqu64 %%zmm2, 128(%0)\n\t"
            "vmovdqu64 %%zmm3, 192(%0)\n\tvmovdqu64 %%zmm4, 256(%0)\n\tvmovdqu64 %%zmm5, 320(%0)\n\t"
            "vmovdqu64 %%zmm6, 384(%0)\n\tvmovdqu64 %%zmm7, 448(%0)\n\tvmovdqu64 %%zmm8, 512(%0)\n\t"
            "vmovdqu64 %%zmm9, 576(%0)\n\tvmovdqu64 %%zmm10, 640(%0)\n\tvmovdqu64 %%zmm11, 704(%0)\n\t"
            "vmovdqu64 %%zmm12, 768(%0)\n\tvmovdqu64 %%zmm13, 832(%0)\n\tvmovdqu64 %%zmm14, 896(%0)\n\t"
            "vmovdqu64 %%zmm15, 960(%0)\n\tvmovdqu64 %%zmm16, 1024(%0)\n\tvmovdqu64 %%zmm17, 1088(%0)\n\t"
            "vmovdqu64 %%zmm18, 1152(%0)\n\tvmovdqu64 %%zmm19, 1216(%0)\n\tvmovdqu64 %%zmm20, 1280(%0)\n\t"
            "vmovdqu64 %%zmm21, 1344(%0)\n\tvmovdqu64 %%zmm22, 1408(%0)\n\tvmovdqu64 %%zmm23, 1472(%0)\n\t"
            "vmovdqu64 %%zmm24, 1536(%0)\n\tvmovdqu64 %%zmm25, 1600(%0)\n\tvmovdqu64 %%zmm26, 1664(%0)\n\t"
            "vmovdqu64 %%zmm27, 1728(%0)\n\tvmovdqu64 %%zmm28, 1792(%0)\n\tvmovdqu64 %%zmm29, 1856(%0)\n\t"
            "vmovdqu64 %%zmm30, 1920(%0)\n\tvmovdqu64 %%zmm31, 1984(%0)"
            :
            : "r"(p)
            : "memory");
        regs->size = 32 * 64;
    } else {
        __asm__ volatile(
            "movdqu %%xmm0, 0(%0)\n\tmovdqu %%xmm1, 16(%0)\n\tmovdqu %%xmm2, 32(%0)\n\tmovdqu %%xmm3, 48(%0)\n\t"
            "movdqu %%xmm4, 64(%0)\n\tmovdqu %%xmm5, 80(%0)\n\tmovdqu %%xmm6, 96(%0)\n\tmovdqu %%xmm7, 112(%0)\n\t"
            "movdqu %%xmm8, 128(%0)\n\tmovdqu %%xmm9, 144(%0)\n\tmovdqu %%xmm10, 160(%0)\n\t"
            "movdqu %%xmm11, 176(%0)\n\tmovdqu %%xmm12, 192(%0)\n\tmovdqu %%xmm13, 208(%0)\n\t"
            "movdqu %%xmm14, 224(%0)\n\tmovdqu %%xmm15, 240(%0)"
            :
            : "r"(p)
            : "memory");
        regs->size = 16 * 16;
    }
}
#endif

// No kernel leaves a round key behind: neither in its stack frames (spilled
// by the compiler) nor in vector registers, which a later register save (a
// signal frame, lazy symbol binding) would write into the stack.
TEST_P(AesKernels, LeaveNoRoundKeysInTheStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "instrumented frames are laid out differently";
#endif
    std::unique_ptr<HeapSchedules> s(new HeapSchedules);
    Bytes key(64);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x3C + 7 * i);
    std::vector<uint8_t> in(4096 + 64, 0x11), out(in.size());
    const uint8_t iv[16] = {1, 2, 3};
    for (const ModeRow& m : kModes) {
        ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), m.bits, &s->enc));
        ASSERT_EQ(0, aesni_set_decrypt_key(key.data(), m.bits, &s->dec));
        ASSERT_EQ(0, aesni_set_encrypt_key(key.data() + 32, m.bits, &s->tweak));
        for (size_t length : {size_t(16), size_t(48), size_t(1024), size_t(4096 + 32)}) {
            for (bool encrypt : {true, false}) {
                SCOPED_TRACE(std::string(m.name) + (encrypt ? " encryption" : " decryption") + ", length " +
                             std::to_string(length));
                const int rounds = m.bits == 128 ? 10 : 14;
#if defined(__x86_64__)
                std::unique_ptr<Registers> regs(new Registers);
                RunAndCapture(m, encrypt, *s, iv, in.data(), out.data(), length, regs.get());
                EXPECT_EQ(0, RoundKeyCopies(*s, rounds, regs->bytes, regs->size)) << "in vector registers";
#else
                RunFromHeap(m, encrypt, *s, iv, in.data(), out.data(), length);
#endif
                EXPECT_EQ(0, RoundKeyCopiesBelow(*s, rounds, 8192)) << "in the stack";
            }
        }
    }
}

std::string LevelName(const ::testing::TestParamInfo<int>& i) {
    static const char* const kNames[] = {"widest", "no_zmm", "library"};
    return kNames[i.param];
}

INSTANTIATE_TEST_SUITE_P(Levels, AesKernels, ::testing::Values(0, 1, 2), LevelName);

}  // namespace
