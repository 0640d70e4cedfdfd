// The mode kernels against OpenSSL's EVP interface as the oracle, on random
// keys, IVs and data of many lengths, aligned and not, in place and not; and
// XTS against the CAVP XTSGen known answers. Every case runs on each dispatch
// level the test hook allows (widest form, no zmm form, neither zmm nor ymm,
// library routines only), so every form this processor can run is checked.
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

// Checks the AES mode kernels for right output, for staying inside their buffers and for leaving
// no round keys behind. A table of modes drives the random tests: the oracle makes the expected
// ciphertext, and the kernel must reproduce it and undo it at several buffer placements. Published
// vectors go through the same kernel wrapper, while the counter run and the residue scan call the
// kernels on schedules of their own. The dispatch limit is shared state that the fixture sets
// before a test and resets after it.
enum class Mode { kEcb, kCbc, kCfb128, kCfb8, kXts };

struct ModeRow {
    const char* name;
    Mode mode;
    // Bits of one AES key; an XTS row has two such keys.
    int bits;
    const EVP_CIPHER* (*evp)();
};

// The order matters: tests pick rows by index, 0 and 1 for ECB, 8 and 9 for XTS. A new row belongs
// at the end.
const ModeRow kModes[] = {
    {"ECB-128", Mode::kEcb, 128, EVP_aes_128_ecb},       {"ECB-256", Mode::kEcb, 256, EVP_aes_256_ecb},
    {"CBC-128", Mode::kCbc, 128, EVP_aes_128_cbc},       {"CBC-256", Mode::kCbc, 256, EVP_aes_256_cbc},
    {"CFB128-128", Mode::kCfb128, 128, EVP_aes_128_cfb128}, {"CFB128-256", Mode::kCfb128, 256, EVP_aes_256_cfb128},
    {"CFB8-128", Mode::kCfb8, 128, EVP_aes_128_cfb8},    {"CFB8-256", Mode::kCfb8, 256, EVP_aes_256_cfb8},
    {"XTS-128", Mode::kXts, 128, EVP_aes_128_xts},       {"XTS-256", Mode::kXts, 256, EVP_aes_256_xts},
};

// XTS-256 gives 256 / 8 * 2 = 64 bytes: the data key, then the tweak key.
size_t KeyBytes(const ModeRow& m) { return static_cast<size_t>(m.bits / 8) * (m.mode == Mode::kXts ? 2 : 1); }

// Runs the whole input through EVP in one update and returns what it wrote. A failure is recorded
// without stopping the caller, whose own comparison then runs on whatever came back.
Bytes Oracle(const ModeRow& m, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int n = 0, tail = 0;
    // Padding must be off: otherwise ECB and CBC encryption would append a block even to
    // whole-block input, and the result could not be compared with the kernel's.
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
    // The key setup reads bits / 8 bytes, so for XTS this takes just the first half of `key`. A
    // failed ASSERT leaves this function only; the caller goes on and compares an output that was
    // not written.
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
        // CFB runs the block cipher forwards in both directions, so decryption takes the
        // encryption schedule too; the same holds for CFB8 below.
        encrypt ? k::Cfb128Encrypt(in, out, length, &enc, iv) : k::Cfb128Decrypt(in, out, length, &enc, iv);
        break;
    case Mode::kCfb8:
        encrypt ? k::Cfb8Encrypt(in, out, length, &enc, iv) : k::Cfb8Decrypt(in, out, length, &enc, iv);
        break;
    case Mode::kXts:
        // The tweak key is the second half of the key, from byte 16 for XTS-128 and byte 32 for
        // XTS-256. The tweak is encrypted in both directions, so it needs an encryption schedule
        // even when decrypting.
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
    // When set, the input is put at the output's address and inOffset is not used.
    bool inPlace;
};
// The unaligned row shifts input and output by different amounts, so moving up to an aligned
// address for one would still leave the other unaligned.
const Placement kPlacements[] = {
    {"aligned", 0, 0, false},
    {"unaligned", 1, 7, false},
    {"in place", 3, 3, true},
};

// Lengths each mode accepts: a dense run of short ones to meet the switches between wide groups,
// single blocks and tails, then two long ones for the bulk loops.
std::vector<size_t> Lengths(Mode mode) {
    std::vector<size_t> v;
    switch (mode) {
    case Mode::kEcb:
    case Mode::kCbc:
        for (size_t n = 0; n <= 640; n += 16) v.push_back(n);
        v.push_back(16384);
        // 65584 bytes are 4099 blocks, which leaves 3 over after groups of 4, 8 or 16.
        v.push_back(65536 + 48);
        break;
    case Mode::kCfb128:
    case Mode::kCfb8:
        // CFB takes any byte count, so each length from 0 to 400 is tried, partial last blocks
        // included.
        for (size_t n = 0; n <= 400; ++n) v.push_back(n);
        v.push_back(16384);
        v.push_back(65536 + 7);
        break;
    case Mode::kXts:
        // XTS needs at least one whole block, hence the start at 16. Lengths that are no multiple
        // of 16 go through ciphertext stealing; the last one, 65545, is 4096 blocks and 9 bytes.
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
        // The probe comes first because the AES-NI query and the kernel choice rest on its result.
        zq::cpu::Probe();
        if (!zq::cpu::AesNi()) GTEST_SKIP() << "no AES-NI: the kernels are never called";
        ZQ_test_limit_aes_kernels(GetParam());
    }
    // The limit outlives the test object, so it goes back to 0, the widest level, or later tests
    // in this process would run restricted. This also runs after a skip in SetUp.
    void TearDown() override { ZQ_test_limit_aes_kernels(0); }
};

// Runs the kernel on `in` at the placement and returns what it wrote, checking
// that nothing around the output and neither the IV was touched.
Bytes RunPlaced(const ModeRow& m, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& in,
                const Placement& p) {
    constexpr size_t kGuard = 64;
    constexpr uint8_t kFill = 0xA5;
    const size_t n = in.size();
    // The extra 192 bytes cover a 64-byte guard on each side and up to 63 bytes of alignment. With
    // the largest shift (63) and offset (7), 192 - 64 - 63 - 7 = 58 filled bytes still lie behind
    // the output.
    std::vector<uint8_t> outStore(n + 2 * kGuard + 64, kFill);
    std::vector<uint8_t> inStore(n + 2 * kGuard + 64);
    // Rounds up to a multiple of 64, then skips the front guard. An address 16 past a multiple
    // moves by 48; the outer % 64 turns a full 64 into 0 for an address already aligned.
    uint8_t* outBase = outStore.data() + (64 - reinterpret_cast<uintptr_t>(outStore.data()) % 64) % 64 + kGuard;
    uint8_t* inBase = inStore.data() + (64 - reinterpret_cast<uintptr_t>(inStore.data()) % 64) % 64 + kGuard;
    uint8_t* out = outBase + p.outOffset;
    const uint8_t* src = p.inPlace ? out : inBase + p.inOffset;
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes. In
    // place, this copy lands in the output range, which the guard scan leaves out.
    if (n != 0) std::memcpy(const_cast<uint8_t*>(src), in.data(), n);
    // The kernel gets a copy, so a write through its IV pointer shows up against the original.
    Bytes ivCopy = iv;
    Kernel(m, encrypt, key, ivCopy.data(), src, out, n);
    EXPECT_EQ(iv, ivCopy) << "IV written";
    for (const uint8_t* q = outStore.data(); q < outStore.data() + outStore.size(); ++q)
        if ((q < out || q >= out + n) && *q != kFill) {
            // A negative distance means a write in front of the output. One report is enough, so
            // the scan stops at the first changed byte.
            ADD_FAILURE() << "written outside the output, at " << (q - out);
            break;
        }
    return Bytes(out, out + n);
}

TEST_P(AesKernels, MatchTheOracleOnRandomData) {
    // A fixed seed makes a failure repeatable; adding the level gives each dispatch level
    // different data.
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
            // One oracle run serves both directions: its ciphertext is what encryption must
            // produce and what decryption must turn back into `plain`.
            const Bytes cipher = Oracle(m, true, key, iv, plain);
            for (const Placement& p : kPlacements) {
                SCOPED_TRACE(std::string(m.name) + ", " + p.name + ", length " + std::to_string(length));
                // ASSERT ends the test at the first mismatch, since one broken kernel would
                // otherwise fail at length after length.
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
        // Counts the records really run, so a file that yields none, or has only skipped ones,
        // fails instead of passing unnoticed.
        size_t used = 0;
        for (const zqtest::RspRecord& r : zqtest::ReadRsp(f.file)) {
            if (r.Int("DataUnitLen") % 8 != 0) continue;  // bit-granular data units: not a byte interface
            const bool encrypt = r.section.count("ENCRYPT") != 0;
            const Bytes key = r.Hex("Key"), tweak = r.Hex("i"), pt = r.Hex("PT"), ct = r.Hex("CT");
            ASSERT_EQ(KeyBytes(m), key.size());
            const Bytes& in = encrypt ? pt : ct;
            const Bytes& expected = encrypt ? ct : pt;
            Bytes out(in.size());
            // The output is exactly as long as the input and comes from the heap, and the call
            // skips the placement and guard checks of RunPlaced.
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

// Reads line by line, gathering values by name until a "Test" line turns them into one vector. A
// name missing from the file gives an empty value, which the caller's size checks on key and IV
// catch for those two.
std::vector<AnnexBVector> ReadAnnexB(const std::string& relative) {
    std::vector<AnnexBVector> out;
    std::map<std::string, std::string> fields;
    std::string name, text = zqtest::ReadFile(zqtest::VectorPath(relative)), line;
    bool continued = false;
    size_t pos = 0;
    while (pos < text.size()) {
        // The last line may lack its newline: find then gives npos, and min cuts it to the end of
        // the text.
        const size_t end = std::min(text.find('\n', pos), text.size());
        line = text.substr(pos, end - pos);
        pos = end + 1;
        // The carriage return goes first; left in place it would hide a trailing backslash and
        // break the continuation.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const bool continues = !line.empty() && line.back() == '\\';
        if (continues) line.pop_back();
        if (continued) {
            // A continuation is appended whole, before the tests for '#' and ':' that apply to a
            // fresh line.
            fields[name] += line;
        } else if (!line.empty() && line[0] != '#' && line.find(':') != std::string::npos) {
            name = line.substr(0, line.find(':'));
            fields[name] = line.substr(line.find(':') + 1);
            if (name == "Test") {
                out.push_back({zqtest::FromHex(fields["Key"]), zqtest::FromHex(fields["IV"]),
                               zqtest::FromHex(fields["Plaintext"]), zqtest::FromHex(fields["Ciphertext"])});
                // Without this, a vector lacking a field would silently inherit the one before it.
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
        // 32 bytes are two 128-bit keys, 64 bytes two 256-bit keys; the row is chosen from that.
        ASSERT_TRUE(v.key.size() == 32 || v.key.size() == 64);
        ASSERT_EQ(16u, v.iv.size());
        const ModeRow& m = v.key.size() == 32 ? kModes[8] : kModes[9];
        Bytes out(v.plain.size());
        Kernel(m, true, v.key, v.iv.data(), v.plain.data(), out.data(), out.size());
        EXPECT_EQ(v.cipher, out) << "encryption";
        // Decryption starts from the published ciphertext, not from `out`, so a wrong encryption
        // cannot make it fail or hide its own error. EXPECT lets the remaining vectors run as
        // well.
        Kernel(m, false, v.key, v.iv.data(), v.cipher.data(), out.data(), out.size());
        EXPECT_EQ(v.plain, out) << "decryption";
    }
}

// CTR_DRBG's counter run against EVP's ECB over counters counted here, at
// counters whose low word or whole block wraps inside a group, and the
// output test: a block equal to its predecessor is reported wherever it
// falls, the first compared with `previous`.
TEST_P(AesKernels, CounterBlocksMatchTheOracle) {
    std::mt19937 rng(7700u + static_cast<unsigned>(GetParam()));
    // Apart from the plain first row, each start wraps at a chosen block. In the second, FD
    // becomes FE, FF, then 00, so block 3 carries into the upper eight bytes (88 becomes 89). The
    // third is all zero at block 6, the fourth at block 1, and the fifth carries into its upper
    // half at block 16, where F0 + 16 overflows.
    const uint8_t kStarts[][16] = {
        {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10},
        {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFA},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0},
    };
    for (int bits : {128, 256}) {
        const ModeRow& m = bits == 128 ? kModes[0] : kModes[1];
        for (const auto& start : kStarts) {
            // Counts just below, at and above 8, and a little over 16 and 32, leave remainders
            // after wide groups; 0 must write nothing and leave the counter as it is.
            for (size_t blocks : {size_t(0), size_t(1), size_t(3), size_t(7), size_t(8), size_t(9), size_t(17),
                                  size_t(33), size_t(256), size_t(301)}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(blocks) + " blocks, start " +
                             zqtest::ToHex(Bytes(start, start + 16)));
                Bytes key(static_cast<size_t>(bits / 8));
                for (auto& b : key) b = static_cast<uint8_t>(rng());
                AES_KEY enc;
                ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), bits, &enc));
                Bytes counters(16 * blocks), v(start, start + 16);
                for (size_t i = 0; i < blocks; ++i) {
                    // Adds one to a big-endian 16-byte number: the last byte goes up, and the loop
                    // moves left only while a byte wrapped to 0. The step comes before the copy,
                    // so the first block encrypts start + 1.
                    for (size_t j = 16; j > 0 && ++v[j - 1] == 0; --j) continue;
                    std::copy(v.begin(), v.end(), counters.begin() + static_cast<std::ptrdiff_t>(16 * i));
                }
                const Bytes expected = Oracle(m, true, key, Bytes(16), counters);
                // The spare 16 bytes behind the run are a guard, filled with A5 and checked after
                // the call.
                Bytes got(16 * blocks + 16, 0xA5), counter(start, start + 16), previous(16, 0x5A);
                // Under one key AES maps different counters to different blocks, so no two
                // neighbours in the run can be equal, and 5A filler will not match the first
                // block; the repeat test must stay quiet.
                EXPECT_FALSE(k::CounterBlocks(got.data(), blocks, &enc, counter.data(), previous.data()));
                EXPECT_EQ(expected, Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(16 * blocks)));
                EXPECT_EQ(Bytes(16, 0xA5), Bytes(got.end() - 16, got.end())) << "written past the run";
                // After the run the counter holds the last value used, not the next one.
                EXPECT_EQ(v, counter) << "counter not advanced by the run";
                // An empty run has no first block to copy into `previous`.
                if (blocks == 0) continue;
                // The first block equal to `previous`.
                counter.assign(start, start + 16);
                // The first call moved the counter on, so it was set back to the start; the same
                // first block then comes out again and must be reported as a repeat.
                previous.assign(expected.begin(), expected.begin() + 16);
                EXPECT_TRUE(k::CounterBlocks(got.data(), blocks, &enc, counter.data(), previous.data()));
            }
        }
    }
}

// The round keys live in the heap here, so a copy of one in the stack can
// only come from the kernel.
struct HeapSchedules {
    AES_KEY enc, dec, tweak;
};

// Takes finished schedules, unlike Kernel, whose AES_KEY locals would themselves leave round keys
// in the stack. Kept out of line so its frame and those of the kernels lie below the caller's.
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
    // Steps by one byte, not 16, so a key stored at an odd address is found too.
    for (size_t off = 0; off + 16 <= size; ++off) {
        uint8_t window[16];
        for (size_t i = 0; i < 16; ++i) window[i] = area[off + i];
        // There is one more round key than rounds: 11 for AES-128, 15 for AES-256. The outermost
        // keys appear in both schedules, so one copy can count twice; callers only compare the
        // total with 0.
        for (int r = 0; r <= rounds; ++r)
            copies += (std::memcmp(window, enc + 16 * r, 16) == 0) + (std::memcmp(window, dec + 16 * r, 16) == 0);
    }
    return copies;
}

// The `depth` bytes of stack below this call overlap the frames the kernel
// and its forms had.
__attribute__((noinline)) int RoundKeyCopiesBelow(const HeapSchedules& s, int rounds, size_t depth) {
    // alloca claims the old stack area without clearing it. Reading through a volatile pointer
    // makes the compiler really load those bytes, although nothing here has written them.
    return RoundKeyCopies(s, rounds, static_cast<volatile uint8_t*>(__builtin_alloca(depth)), depth);
}

// The vector registers as the kernel left them: xmm0-15 (xmm0-7 in the
// 32-bit build), whole as ymm or zmm0-31 (zmm0-7) where the processor has them.
struct Registers {
    alignas(64) uint8_t bytes[32 * 64];
    // Bytes filled by the capture; the scan stops there, as the rest of the array is not set.
    size_t size = 0;
};
// Each macro makes one store instruction: for register 3 the zmm form writes to 3*64(%0), byte
// 192. The doubled percent sign is how inline assembly spells a literal one.
#define ZQ_SAVE_ZMM(n) "vmovdqu64 %%zmm" #n ", " #n "*64(%0)\n\t"
#define ZQ_SAVE_YMM(n) "vmovdqu %%ymm" #n ", " #n "*32(%0)\n\t"
#define ZQ_SAVE_XMM(n) "movdqu %%xmm" #n ", " #n "*16(%0)\n\t"
// The lists are split by what exists: 32-bit code reaches registers 0 to 7 only, and 16 to 31 need
// both 64-bit code and AVX-512.
#define ZQ_REGS_0_7(S) S(0) S(1) S(2) S(3) S(4) S(5) S(6) S(7)
#define ZQ_REGS_8_15(S) S(8) S(9) S(10) S(11) S(12) S(13) S(14) S(15)
#define ZQ_REGS_16_31(S) \
    S(16) S(17) S(18) S(19) S(20) S(21) S(22) S(23) S(24) S(25) S(26) S(27) S(28) S(29) S(30) S(31)
template <class Run>
__attribute__((noinline)) void RunAndCapture(const Run& run, Registers* regs) {
    // The stores must follow at once, because other code in between could overwrite the registers
    // the kernel left.
    run();
    uint8_t* p = regs->bytes;
#if defined(__x86_64__)
    constexpr size_t kVectorRegisters = 32, kXmmRegisters = 16;
#else
    constexpr size_t kVectorRegisters = 8, kXmmRegisters = 8;
#endif
    // The widest form is tried first, since a zmm register contains its ymm and xmm parts and a
    // narrower save would miss the upper bytes.
    if (__builtin_cpu_supports("avx512f")) {
#if defined(__x86_64__)
        // The assembler is given only the address, so the "memory" clobber is what tells the
        // compiler that the array changes.
        __asm__ volatile(ZQ_REGS_0_7(ZQ_SAVE_ZMM) ZQ_REGS_8_15(ZQ_SAVE_ZMM) ZQ_REGS_16_31(ZQ_SAVE_ZMM) : : "r"(p) : "memory");
#else
        __asm__ volatile(ZQ_REGS_0_7(ZQ_SAVE_ZMM) : : "r"(p) : "memory");
#endif
        regs->size = kVectorRegisters * 64;
    } else if (__builtin_cpu_supports("avx")) {
#if defined(__x86_64__)
        __asm__ volatile(ZQ_REGS_0_7(ZQ_SAVE_YMM) ZQ_REGS_8_15(ZQ_SAVE_YMM) : : "r"(p) : "memory");
#else
        __asm__ volatile(ZQ_REGS_0_7(ZQ_SAVE_YMM) : : "r"(p) : "memory");
#endif
        // Without AVX-512 there are no registers 16 to 31, so the ymm save uses the xmm count: 16
        // * 32 = 512 bytes in 64-bit code.
        regs->size = kXmmRegisters * 32;
    } else {
#if defined(__x86_64__)
        __asm__ volatile(ZQ_REGS_0_7(ZQ_SAVE_XMM) ZQ_REGS_8_15(ZQ_SAVE_XMM) : : "r"(p) : "memory");
#else
        __asm__ volatile(ZQ_REGS_0_7(ZQ_SAVE_XMM) : : "r"(p) : "memory");
#endif
        regs->size = kXmmRegisters * 16;
    }
}

// No kernel leaves a round key behind: neither in its stack frames (spilled
// by the compiler) nor in vector registers, which a later register save (a
// signal frame, lazy symbol binding) would write into the stack.
TEST_P(AesKernels, LeaveNoRoundKeysInTheStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "instrumented frames are laid out differently";
#endif
    std::unique_ptr<HeapSchedules> s(new HeapSchedules);
    Bytes key(64);
    // The 64 bytes all differ, as 7 * i does not repeat modulo 256 in that range, so constant fill
    // such as the 0x11 input cannot pass for a raw key.
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x3C + 7 * i);
    std::vector<uint8_t> in(4096 + 64, 0x11), out(in.size());
    const uint8_t iv[16] = {1, 2, 3};
    for (const ModeRow& m : kModes) {
        ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), m.bits, &s->enc));
        ASSERT_EQ(0, aesni_set_decrypt_key(key.data(), m.bits, &s->dec));
        ASSERT_EQ(0, aesni_set_encrypt_key(key.data() + 32, m.bits, &s->tweak));
        // From one block to 258, all multiples of 16 so that every mode accepts them, and within
        // the 4160-byte buffers.
        for (size_t length : {size_t(16), size_t(48), size_t(1024), size_t(4096 + 32)}) {
            for (bool encrypt : {true, false}) {
                SCOPED_TRACE(std::string(m.name) + (encrypt ? " encryption" : " decryption") + ", length " +
                             std::to_string(length));
                const int rounds = m.bits == 128 ? 10 : 14;
                std::unique_ptr<Registers> regs(new Registers);
                // The order counts: run and save the registers first, then scan them, then scan
                // the stack below before deeper calls overwrite more of it.
                RunAndCapture([&] { RunFromHeap(m, encrypt, *s, iv, in.data(), out.data(), length); }, regs.get());
                EXPECT_EQ(0, RoundKeyCopies(*s, rounds, regs->bytes, regs->size)) << "in vector registers";
                EXPECT_EQ(0, RoundKeyCopiesBelow(*s, rounds, 8192)) << "in the stack";
            }
        }
    }
    // The generator's counter run.
    for (int bits : {128, 256}) {
        ASSERT_EQ(0, aesni_set_encrypt_key(key.data(), bits, &s->enc));
        // The counter run does not use this schedule, but the scan compares against it, and it
        // would otherwise still hold the last mode's keys.
        ASSERT_EQ(0, aesni_set_decrypt_key(key.data(), bits, &s->dec));
        // 257 blocks are 4112 bytes, which still fit in `out`.
        for (size_t blocks : {size_t(1), size_t(3), size_t(64), size_t(257)}) {
            SCOPED_TRACE("counter run, " + std::to_string(bits) + " bits, " + std::to_string(blocks) + " blocks");
            uint8_t counter[16] = {9, 8, 7}, previous[16] = {0};
            std::unique_ptr<Registers> regs(new Registers);
            RunAndCapture([&] { k::CounterBlocks(out.data(), blocks, &s->enc, counter, previous); }, regs.get());
            EXPECT_EQ(0, RoundKeyCopies(*s, bits == 128 ? 10 : 14, regs->bytes, regs->size)) << "in vector registers";
            EXPECT_EQ(0, RoundKeyCopiesBelow(*s, bits == 128 ? 10 : 14, 8192)) << "in the stack";
        }
    }
}

std::string LevelName(const ::testing::TestParamInfo<int>& i) {
    // Indexed by the test parameter, so a new level in the list below needs a name here. The names
    // become part of the test names, which allow only letters, digits and underscores.
    static const char* const kNames[] = {"widest", "no_zmm", "no_ymm", "library"};
    return kNames[i.param];
}

INSTANTIATE_TEST_SUITE_P(Levels, AesKernels, ::testing::Values(0, 1, 2, 3), LevelName);

}  // namespace
