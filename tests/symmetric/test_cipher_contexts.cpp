// Cipher contexts through the export table: sizes and descriptors, every mode
// against OpenSSL's EVP interface on random strength-valid keys and lengths,
// the all-zero-key CAVP files, the argument checks of encryption, key
// handling, comparison, the traits report, destroy and context validation.
#include <openssl/evp.h>

#include <functional>
#include <string>

#include "cipher_client.h"

namespace {

using namespace cipher_test;
using zqtest::ToHex;

// The bare mode numbers in these tests are those of kAll: 1 ECB, 2 CBC, 3 CFB128, 6 XTS, 18 CFB8.
// Algorithm 2 is the one Context::Create passes for all of them.
class CipherContexts : public zqtest::ModuleTest {};

TEST_F(CipherContexts, CreateSizesAndDescriptors) {
    for (const Descriptor& d : kAll) {
        uint32_t size = 0;
        ZqCipherContext* ctx = nullptr;
        // A null buffer with size 0 is the size query: the call fails, yet size comes back as the
        // bytes needed, 548 for CBC on a 64-bit build.
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherCreate(2, d.mode, d.bits, nullptr, 0, nullptr, &size, &ctx))
            << d.name;
        EXPECT_EQ(ContextSize(d), size) << d.name;
        // One byte short is too small as well, and nothing is written.
        Context c(T());
        size = ContextSize(d) - 1;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherCreate(2, d.mode, d.bits, nullptr, 0, c.bytes(), &size, &ctx));
        EXPECT_EQ(ContextSize(d), size);
        // The slot was called directly, so the size_ of c is still 0 and the check covers all 1024
        // bytes, not just those behind a context.
        EXPECT_TRUE(c.CanaryIntact());
        // A null key of length 0 creates a context without a key. The wrapper offers 1024 bytes
        // and size_ comes back as the exact size, which is where the next canary check begins.
        ASSERT_ZQ(ZQ_S_OK, c.Create(d, nullptr, 0)) << d.name;
        EXPECT_EQ(ContextSize(d), c.size());
        // The handle is the start of the caller's buffer; other tests rely on this when they cast
        // bytes() to a context pointer.
        EXPECT_EQ(static_cast<void*>(c.bytes()), static_cast<void*>(c.get()));
        EXPECT_TRUE(c.CanaryIntact()) << d.name;
    }
    struct Bad {
        uint32_t alg, mode, bits;
    };
    // Each row differs in one value from a supported combination. The buffer is null and the size
    // 0, so getting ZQ_E_INVALID_ARG instead of ZQ_E_BUFFER_TOO_SMALL shows that the descriptor is
    // judged before the size.
    for (const Bad& b : {Bad{2, 4, 128}, Bad{2, 2, 192}, Bad{1, 2, 128}, Bad{2, 0, 128}, Bad{2, 18, 0}}) {
        uint32_t size = 0;
        ZqCipherContext* ctx = nullptr;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCreate(b.alg, b.mode, b.bits, nullptr, 0, nullptr, &size, &ctx))
            << b.alg << "/" << b.mode << "/" << b.bits;
    }
    uint8_t buf[1024];
    ZqCipherContext* ctx = nullptr;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCreate(2, 2, 128, nullptr, 0, buf, nullptr, &ctx));
    // Large enough for CBC, so the null handle pointer is the only thing left to refuse.
    uint32_t size = sizeof buf;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCreate(2, 2, 128, nullptr, 0, buf, &size, nullptr));
    // The size is negotiated before the handle pointer and the key are looked at.
    size = 0;
    // The null handle pointer and the null key of length 16 would each be refused with enough
    // room; the size answer has to win over both.
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherCreate(2, 2, 128, nullptr, 16, nullptr, &size, nullptr));
    EXPECT_EQ(kWord64 ? 548u : 524u, size);
}

TEST_F(CipherContexts, CreateKeyChecks) {
    uint8_t key[64] = {};
    // The strength rule wants zeros everywhere but in the last 7 bytes of each key piece. For 16
    // bytes these are 9 to 15, so byte 15 may be set.
    key[15] = 1;
    struct Row {
        uint32_t mode, bits;
        const void* key;
        uint32_t keyLength;
        ZQ_RESULT expected;
    };
    uint8_t strong[16] = {};
    // Byte 8 is the last one that must be zero in a 16-byte key, so this is the nearest miss.
    strong[8] = 1;
    uint8_t xts[64] = {};
    // XTS-256 has two 32-byte pieces, each with its own last 7 bytes: 25 to 31 and 57 to 63.
    xts[31] = 1;
    xts[63] = 2;
    const Row rows[] = {
        {2, 128, nullptr, 16, ZQ_E_INVALID_ARG},  // null key with a length
        {2, 256, key, 16, ZQ_E_INVALID_ARG},      // AES-128 length for AES-256
        {2, 128, key, 17, ZQ_E_INVALID_ARG},
        {6, 128, key, 16, ZQ_E_INVALID_ARG},      // XTS takes two keys
        {2, 128, strong, 16, ZQ_E_NO_MATCH},
        {2, 128, key, 16, ZQ_S_OK},
        {6, 256, xts, 64, ZQ_S_OK},
        {6, 256, key, 64, ZQ_E_NO_MATCH},  // byte 15 lies before the last 7 of the first half
    };
    for (const Row& r : rows) {
        Context c(T());
        EXPECT_ZQ(r.expected, c.Create(2, r.mode, r.bits, r.key, r.keyLength)) << r.mode << "/" << r.bits;
        if (r.expected != ZQ_S_OK) {
            // A failed create leaves no context behind: the tags are gone.
            EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherClearKey(reinterpret_cast<ZqCipherContext*>(c.bytes())));
            // Keeps the destructor of c from calling Destroy when the create was refused.
            c.Forget();
        }
        EXPECT_TRUE(c.CanaryIntact());
    }
}

// EVP as the oracle, with the IV set on every call as our calls are complete.
const EVP_CIPHER* Evp(const Descriptor& d) {
    // The default branch serves CFB8, so a mode added to kAll needs a case of its own or it would
    // be compared with CFB8. For XTS, bits counts one of the two keys: EVP_aes_128_xts takes 32
    // key bytes.
    switch (d.mode) {
        case 1: return d.bits == 128 ? EVP_aes_128_ecb() : EVP_aes_256_ecb();
        case 2: return d.bits == 128 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
        case 3: return d.bits == 128 ? EVP_aes_128_cfb128() : EVP_aes_256_cfb128();
        case 6: return d.bits == 128 ? EVP_aes_128_xts() : EVP_aes_256_xts();
        default: return d.bits == 128 ? EVP_aes_128_cfb8() : EVP_aes_256_cfb8();
    }
}

// The reference result from OpenSSL. The steps are joined by &&, so the first failure skips the
// rest and is reported with the descriptor's name and the length. ECB gets no IV, and the other
// modes need iv16 filled up to 16 bytes.
Bytes Oracle(const Descriptor& d, bool encrypt, const Bytes& key, const Bytes& iv16, const Bytes& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(in.size() + 32);
    int n = 0, tail = 0;
    const bool ok = EVP_CipherInit_ex(ctx, Evp(d), nullptr, key.data(), d.mode == 1 ? nullptr : iv16.data(),
                                      encrypt ? 1 : 0) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    EXPECT_TRUE(ok) << d.name << " oracle, length " << in.size();
    // Padding is off, so for the valid lengths used here the result is as long as the input; the
    // 32 extra bytes were only working room.
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// Gives a valid length for the mode from n in 1 to 2100. ECB and CBC get whole blocks, from 16 (n
// = 1) to 2112 (n = 2100, 16 * 132); XTS gets 17 to 2116, so never less than a block; CFB takes n
// as it is.
uint32_t RandomLength(const Descriptor& d, std::mt19937& rng) {
    const uint32_t n = 1 + rng() % 2100;
    if (d.mode == 1 || d.mode == 2) return 16 * (1 + n / 16);
    if (d.mode == 6) return 16 + n;
    return n;
}

TEST_F(CipherContexts, EveryModeMatchesEvp) {
    // A fixed seed, so a failing key, IV and length come back on the next run.
    std::mt19937 rng(20261218);
    for (const Descriptor& d : kAll) {
        for (int round = 0; round < 12; ++round) {
            const Bytes key = WeakKey(d, rng);
            // XTS takes a tweak of 1 to 16 bytes, padded with zeros.
            const uint32_t ivLength = d.mode == 1 ? 0 : d.mode == 6 ? 1 + rng() % 16 : 16;
            Bytes iv = RandomBytes(ivLength, rng);
            // The module gets the tweak at its short length and OpenSSL the zero-filled copy, so
            // equal output proves the module's own padding. For ECB iv is empty and Oracle ignores
            // the copy.
            Bytes iv16 = iv;
            iv16.resize(16, 0);
            // The edges first: one byte for CFB, 17 and 31 for XTS, one block for the rest.
            const uint32_t edges[3] = {d.mode == 6 ? 17u : d.mode == 1 || d.mode == 2 ? 16u : 1u,
                                       d.mode == 6 ? 31u : d.mode == 1 || d.mode == 2 ? 32u : 15u,
                                       d.mode == 6 ? 16u : d.mode == 1 || d.mode == 2 ? 48u : 17u};
            // Rounds 0 to 2 take the edges and the other nine take random lengths.
            const uint32_t length = round < 3 ? edges[round] : RandomLength(d, rng);
            const Bytes pt = RandomBytes(length, rng);
            const std::string where = std::string(d.name) + " length " + std::to_string(length);

            Context c(T());
            ASSERT_ZQ(ZQ_S_OK, c.Create(d, key.data(), d.keySize)) << where;
            Bytes out(length + 8, kCanary);
            // The capacity passed is exactly length, although the buffer has 8 more bytes; a write
            // past the stated capacity shows up in the canary loop below.
            uint32_t n = length;
            // The slots take the IV through a pointer but must not advance it, so it is compared
            // after both directions.
            const Bytes ivBefore = iv;
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherEncrypt(c.get(), pt.data(), length, iv.data(), ivLength, out.data(), &n))
                << where;
            EXPECT_EQ(length, n);
            EXPECT_EQ(ivBefore, iv) << where;
            for (uint32_t i = length; i < out.size(); ++i) ASSERT_EQ(kCanary, out[i]) << where;
            out.resize(length);
            const Bytes ct = Oracle(d, true, key, iv16, pt);
            EXPECT_EQ(ToHex(ct), ToHex(out)) << where;

            // Nothing chains from one call to the next.
            Bytes again(length);
            // The length is both input and output, so it is set again before each call.
            n = length;
            ASSERT_ZQ(ZQ_S_OK,
                      T().CryptoCipherEncrypt(c.get(), pt.data(), length, iv.data(), ivLength, again.data(), &n));
            EXPECT_EQ(out, again) << where;

            Bytes back(length + 8, kCanary);
            n = length;
            // Decrypts OpenSSL's ciphertext, not the module's, so decryption is judged on its own
            // even when the encryption check above has failed.
            ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherDecrypt(c.get(), ct.data(), length, iv.data(), ivLength, back.data(), &n))
                << where;
            for (uint32_t i = length; i < back.size(); ++i) ASSERT_EQ(kCanary, back[i]) << where;
            back.resize(length);
            EXPECT_EQ(ToHex(pt), ToHex(back)) << where;
            EXPECT_EQ(ivBefore, iv) << where;
            // EXPECT failures do not end the test; this stops after the first bad round instead of
            // repeating the report for all that follow.
            if (HasFailure()) return;
        }
    }
}

// In-place operation, as the slots allow the same buffer for in and out.
TEST_F(CipherContexts, InPlace) {
    std::mt19937 rng(7);
    for (const Descriptor& d : kAll) {
        const Bytes key = WeakKey(d, rng);
        const Bytes iv = RandomBytes(16, rng);
        // 509 is 31 blocks and 13 bytes, so CFB and XTS also meet a partial block in place; ECB
        // and CBC need whole blocks.
        const Bytes pt = RandomBytes(d.mode == 1 || d.mode == 2 ? 512 : 509, rng);
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(d, key.data(), d.keySize));
        Bytes buf = pt;
        uint32_t n = static_cast<uint32_t>(buf.size());
        const uint32_t ivLength = d.mode == 1 ? 0 : 16;
        // n goes in by value as the data length and by address as the capacity. It comes back as
        // the bytes written, which the decryption below uses as its input length.
        ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherEncrypt(c.get(), buf.data(), n, iv.data(), ivLength, buf.data(), &n));
        // Compared with OpenSSL because a round trip alone would also pass if both directions
        // shared the same mistake.
        EXPECT_EQ(ToHex(Oracle(d, true, key, iv, pt)), ToHex(buf)) << d.name;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherDecrypt(c.get(), buf.data(), n, iv.data(), ivLength, buf.data(), &n));
        EXPECT_EQ(pt, buf) << d.name;
    }
}

// The all-zero-key CAVP files pass through the table (the zero key meets the
// strength rule).
TEST_F(CipherContexts, CavpZeroKeyFiles) {
    struct File {
        const char* prefix;
        uint32_t mode;
    };
    const File files[] = {{"ECB", 1}, {"CBC", 2}, {"CFB128", 3}, {"CFB8", 18}};
    for (const File& f : files) {
        for (const char* kind : {"GFSbox", "VarTxt"}) {
            for (uint32_t bits : {128u, 256u}) {
                // Builds names such as "aes/ECBGFSbox128.rsp"; four prefixes, two kinds and two
                // key sizes make 16 files.
                const std::string name = std::string("aes/") + f.prefix + kind + std::to_string(bits) + ".rsp";
                size_t count = 0;
                for (const zqtest::RspRecord& r : zqtest::ReadRsp(name)) {
                    // The bracket line "[ENCRYPT]" is a section key with an empty value, so its
                    // presence decides. Records in any other section are run as decryption, with
                    // input and expected fields swapped.
                    const bool encrypt = r.section.count("ENCRYPT") != 0;
                    const Bytes key = r.Hex("KEY");
                    // Has is asked first because Get reports a failure for an absent field.
                    // Records without an IV pass length 0, which ECB requires.
                    const Bytes iv = r.Has("IV") ? r.Hex("IV") : Bytes();
                    const Bytes in = r.Hex(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
                    const Bytes expected = r.Hex(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
                    Context c(T());
                    ASSERT_ZQ(ZQ_S_OK, c.Create(2, f.mode, bits, key.data(), static_cast<uint32_t>(key.size())))
                        << name << " line " << r.line;
                    Bytes out(in.size());
                    uint32_t n = static_cast<uint32_t>(out.size());
                    const auto call = encrypt ? T().CryptoCipherEncrypt : T().CryptoCipherDecrypt;
                    ASSERT_ZQ(ZQ_S_OK, call(c.get(), in.data(), static_cast<uint32_t>(in.size()), iv.data(),
                                            static_cast<uint32_t>(iv.size()), out.data(), &n))
                        << name << " line " << r.line;
                    EXPECT_EQ(ToHex(expected), ToHex(out)) << name << " line " << r.line;
                    ++count;
                }
                // Without this a file that yields no records would pass with nothing checked.
                EXPECT_GT(count, 0u) << name;
            }
        }
    }
}

// The checks of encryption and decryption, in their order, against the
// traits of each mode.
TEST_F(CipherContexts, ProcessChecks) {
    struct Row {
        const char* what;
        uint32_t mode;
        uint32_t inLength, ivLength, outCapacity;
        bool nullIn, nullOut, nullIv;
        ZQ_RESULT expected;
        // On success and on a short buffer this is the length needed; after the other errors it is
        // the capacity as passed in. So "CBC short out" goes from 31 to 32, while "CBC null out"
        // stays at 64.
        uint32_t written;  // the out-length value afterwards
        // Last and defaulted, so only the rows about a missing key have to give it.
        bool keyless = false;
    };
    const ZQ_RESULT A = ZQ_E_INVALID_ARG;
    // Where a row breaks two rules, the expected code tells which is checked first. "short out
    // before IV check" has a 3-byte IV and 31 bytes of room for 32, and must report the room.
    const Row rows[] = {
        {"ECB with an IV", 1, 16, 1, 64, false, false, false, A, 64},
        {"ECB short data", 1, 0, 0, 64, false, false, false, A, 64},
        {"ECB partial block", 1, 17, 0, 64, false, false, false, A, 64},
        {"ECB ok", 1, 32, 0, 64, false, false, false, ZQ_S_OK, 32},
        {"CBC 15-byte IV", 2, 16, 15, 64, false, false, false, A, 64},
        {"CBC 17-byte IV", 2, 16, 17, 64, false, false, false, A, 64},
        {"CBC 17 bytes of data", 2, 17, 16, 64, false, false, false, A, 64},
        {"CBC null IV", 2, 16, 16, 64, false, false, true, A, 64},
        {"CBC short out", 2, 32, 16, 31, false, false, false, ZQ_E_BUFFER_TOO_SMALL, 32},
        {"CBC null out", 2, 32, 16, 64, false, true, false, A, 64},
        {"CBC null in", 2, 32, 16, 64, true, false, false, A, 64},
        {"short out before IV check", 2, 32, 3, 31, false, false, false, ZQ_E_BUFFER_TOO_SMALL, 32},
        {"CFB8 one byte", 18, 1, 16, 1, false, false, false, ZQ_S_OK, 1},
        {"CFB8 no data", 18, 0, 16, 1, false, false, false, A, 1},
        {"CFB128 one byte", 3, 1, 16, 1, false, false, false, ZQ_S_OK, 1},
        {"CFB128 no IV", 3, 1, 0, 1, false, false, false, A, 1},
        {"XTS 1-byte tweak", 6, 16, 1, 16, false, false, false, ZQ_S_OK, 16},
        {"XTS no tweak", 6, 16, 0, 16, false, false, false, A, 16},
        {"XTS 15 bytes", 6, 15, 16, 16, false, false, false, A, 16},
        {"XTS 17 bytes", 6, 17, 16, 17, false, false, false, ZQ_S_OK, 17},
        {"XTS 2^24 + 1 bytes", 6, 16777217, 16, 16777217, false, false, false, A, 16777217},
        // Each check before the next: data lengths, capacity, pointers, IV, key.
        {"partial block before capacity", 1, 17, 0, 16, false, false, false, A, 16},
        {"XTS too long before capacity", 6, 16777217, 16, 16, false, false, false, A, 16},
        {"ECB null IV pointer of length 0", 1, 16, 0, 16, false, false, true, ZQ_S_OK, 16},
        {"no key, short out", 2, 32, 16, 31, false, false, false, ZQ_E_BUFFER_TOO_SMALL, 32, true},
        {"no key, null out", 2, 16, 16, 64, false, true, false, A, 64, true},
        {"no key, 15-byte IV", 2, 16, 15, 64, false, false, false, A, 64, true},
        {"no key, null IV", 2, 16, 16, 64, false, false, true, A, 64, true},
        {"no key", 2, 16, 16, 64, false, false, false, ZQ_E_INVALID_STATE, 64, true},
    };
    // All zeros meets the strength rule; 32 bytes serve XTS-128 as two keys, and the other modes
    // use the first 16.
    const uint8_t key[32] = {};
    // Sized for the longest row, 2^24 + 1 bytes, with space left for the guard byte at index
    // outCapacity.
    Bytes in(16777217 + 16, 0x42), out(16777217 + 16, kCanary);
    // 17 bytes, so the row with the overlong IV still points at that many real bytes.
    const uint8_t iv[17] = {};
    for (const Row& r : rows) {
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(2, r.mode, 128, r.keyless ? nullptr : key, r.keyless ? 0 : r.mode == 6 ? 32 : 16))
            << r.what;
        // Refills the usable part and the one guard byte behind it, which is read after each call.
        std::fill(out.begin(), out.begin() + r.outCapacity + 1, kCanary);
        uint32_t n = r.outCapacity;
        // Both directions share the expected values. These modes carry no authentication, so
        // decrypting arbitrary bytes succeeds whenever the arguments are valid.
        for (const auto call : {T().CryptoCipherEncrypt, T().CryptoCipherDecrypt}) {
            n = r.outCapacity;
            EXPECT_ZQ(r.expected, call(c.get(), r.nullIn ? nullptr : in.data(), r.inLength, r.nullIv ? nullptr : iv,
                                       r.ivLength, r.nullOut ? nullptr : out.data(), &n))
                << r.what;
            EXPECT_EQ(r.written, n) << r.what;
            EXPECT_EQ(kCanary, out[r.outCapacity]) << r.what;
        }
        // A null length pointer is refused in each row, also for a context without a key.
        EXPECT_ZQ(A, T().CryptoCipherEncrypt(c.get(), in.data(), 16, iv, 16, out.data(), nullptr)) << r.what;
    }
    // XTS at its limit of one data unit.
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(2, 6, 128, key, 32));
    // 16777216 is 2^24, the largest length accepted; the row with one byte more is refused.
    uint32_t n = 16777216;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherEncrypt(c.get(), in.data(), 16777216, iv, 16, out.data(), &n));
}

TEST_F(CipherContexts, KeyLifecycle) {
    std::mt19937 rng(3);
    for (const Descriptor& d : kAll) {
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(d, nullptr, 0));
        uint8_t in[32] = {}, out[64], iv[16] = {};
        uint32_t n = sizeof out;
        // 16 bytes of data are valid in each mode and ECB gets no IV, so the missing key is the
        // only reason to refuse.
        EXPECT_ZQ(ZQ_E_INVALID_STATE, T().CryptoCipherEncrypt(c.get(), in, 16, iv, d.mode == 1 ? 0 : 16, out, &n))
            << d.name;
        n = sizeof out;
        EXPECT_ZQ(ZQ_E_INVALID_STATE, T().CryptoCipherGetKey(c.get(), out, &n)) << d.name;
        // The key size is reported even when there is no key to copy.
        EXPECT_EQ(d.keySize, n);
        // Capacity and pointer are checked before the key.
        n = 0;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherGetKey(c.get(), nullptr, &n)) << d.name;
        EXPECT_EQ(d.keySize, n);
        // n now holds the key size from the call before, so the capacity check passes and the null
        // pointer is reached.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetKey(c.get(), nullptr, &n)) << d.name;

        const Bytes key = WeakKey(d, rng);
        // A context created without a key becomes usable through SetKey, with no new create.
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherSetKey(c.get(), key.data(), d.keySize));
        n = sizeof out;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherEncrypt(c.get(), in, 16, iv, d.mode == 1 ? 0 : 16, out, &n)) << d.name;

        // Size negotiation of GetKey: the length always becomes the key size.
        n = 0;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherGetKey(c.get(), nullptr, &n));
        EXPECT_EQ(d.keySize, n);
        // One byte short must be refused just as a capacity of 0 is.
        n = d.keySize - 1;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoCipherGetKey(c.get(), out, &n));
        n = d.keySize;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetKey(c.get(), nullptr, &n));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetKey(c.get(), out, nullptr));
        // Four spare bytes show that GetKey writes the key size and not the capacity it was
        // offered, and that n shrinks to match.
        Bytes got(d.keySize + 4, kCanary);
        n = static_cast<uint32_t>(got.size());
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetKey(c.get(), got.data(), &n));
        EXPECT_EQ(d.keySize, n);
        EXPECT_EQ(kCanary, got[d.keySize]);
        got.resize(d.keySize);
        EXPECT_EQ(ToHex(key), ToHex(got)) << d.name;

        // Refused keys keep the key in place.
        Bytes strong = key;
        // Byte 0 lies outside the last 7 bytes in all the key layouts, so only the strength rule
        // is broken; the two calls after it break the length and the pointer.
        strong[0] = 0xFF;
        EXPECT_ZQ(ZQ_E_NO_MATCH, T().CryptoCipherSetKey(c.get(), strong.data(), d.keySize));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherSetKey(c.get(), key.data(), d.keySize + 1));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherSetKey(c.get(), nullptr, d.keySize));
        n = d.keySize;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetKey(c.get(), got.data(), &n));
        EXPECT_EQ(ToHex(key), ToHex(got));

        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherClearKey(c.get()));
        n = sizeof out;
        // ZQ_E_INVALID_STATE instead of ZQ_E_INVALID_ARG shows that the context itself is still
        // accepted and only its key is gone.
        EXPECT_ZQ(ZQ_E_INVALID_STATE, T().CryptoCipherGetKey(c.get(), out, &n));
        n = sizeof out;
        EXPECT_ZQ(ZQ_E_INVALID_STATE, T().CryptoCipherDecrypt(c.get(), in, 16, iv, d.mode == 1 ? 0 : 16, out, &n));
        EXPECT_TRUE(c.CanaryIntact());
    }
}

TEST_F(CipherContexts, Compare) {
    uint8_t k1[16] = {}, k2[16] = {};
    // The keys differ only in byte 15, one of the places the strength rule leaves free.
    k1[15] = 1;
    k2[15] = 2;
    struct Row {
        uint32_t modeA;
        const uint8_t* keyA;
        uint32_t modeB;
        const uint8_t* keyB;
        ZQ_RESULT expected;
    };
    // Equal means the same mode and the same key state, so two contexts without a key match. The
    // last row pairs CFB128 with CFB8, which share context size, key size and key, so only the
    // mode can tell them apart.
    const Row rows[] = {
        {2, k1, 2, k1, ZQ_S_OK},    {2, k1, 2, k2, ZQ_S_FALSE},       {2, k1, 1, k1, ZQ_S_FALSE},
        {2, nullptr, 2, nullptr, ZQ_S_OK}, {2, k1, 2, nullptr, ZQ_S_FALSE}, {3, k1, 18, k1, ZQ_S_FALSE},
    };
    for (const Row& r : rows) {
        Context a(T()), b(T());
        ASSERT_ZQ(ZQ_S_OK, a.Create(2, r.modeA, 128, r.keyA, r.keyA ? 16 : 0));
        ASSERT_ZQ(ZQ_S_OK, b.Create(2, r.modeB, 128, r.keyB, r.keyB ? 16 : 0));
        EXPECT_ZQ(r.expected, T().CryptoCipherCompare(a.get(), b.get())) << r.modeA << " " << r.modeB;
        // Swapped arguments must give the same answer.
        EXPECT_ZQ(r.expected, T().CryptoCipherCompare(b.get(), a.get())) << r.modeA << " " << r.modeB;
    }
    Context a(T());
    ASSERT_ZQ(ZQ_S_OK, a.Create(2, 2, 128, k1, 16));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCompare(a.get(), nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCompare(nullptr, a.get()));
}

TEST_F(CipherContexts, GetInfo) {
    // Selector order: 1 minData, 2 granularity, 3 maxIv, 5 algorithm, 6 mode, 7 keyBits, 8 maxData, 9 minIv.
    struct Row {
        uint32_t mode, bits;
        uint32_t values[8];
    };
    // The XTS rows agree with ProcessChecks: minimum 16 and granularity 1 let 17 bytes through and
    // refuse 15, and the maximum is the 16777216 enforced there.
    const Row rows[] = {
        {1, 128, {16, 16, 0, 2, 1, 128, 0, 0}},    {2, 256, {16, 16, 16, 2, 2, 256, 0, 16}},
        {3, 128, {1, 1, 16, 2, 3, 128, 0, 16}},    {6, 128, {16, 1, 16, 2, 6, 128, 16777216, 1}},
        {6, 256, {16, 1, 16, 2, 6, 256, 16777216, 1}}, {18, 256, {1, 1, 16, 2, 18, 256, 0, 16}},
    };
    // Runs parallel to Row::values. Selector 4 is left out here and appears among the refused ones
    // below.
    const uint32_t selectors[8] = {1, 2, 3, 5, 6, 7, 8, 9};
    for (const Row& r : rows) {
        Context c(T());
        // No key is set, so the report must come from the descriptor alone.
        ASSERT_ZQ(ZQ_S_OK, c.Create(2, r.mode, r.bits, nullptr, 0));
        for (int i = 0; i < 8; ++i) {
            // A start value that no row expects, so a slot that wrote nothing cannot pass for a
            // trait of 0.
            uint32_t v = 0xFFFFFFFF;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetInfo(c.get(), selectors[i], &v));
            EXPECT_EQ(r.values[i], v) << "mode " << r.mode << " selector " << selectors[i];
        }
        for (uint32_t bad : {0u, 4u, 10u, 0xFFFFFFFFu}) {
            uint32_t v = 77;
            EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetInfo(c.get(), bad, &v)) << bad;
            // A refused selector must leave the caller's variable as it was.
            EXPECT_EQ(77u, v);
        }
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetInfo(c.get(), 1, nullptr));
    }
}

TEST_F(CipherContexts, DestroyWipesTheContext) {
    uint8_t key[32] = {};
    // A nonzero key byte in a permitted place, so the context holds key data for the wipe to
    // remove.
    key[31] = 9;
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(2, 3, 256, key, 32));
    const uint32_t size = c.size();
    EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(c.get()));
    // Covers the whole context and not just the key; the cleared tags are also why the second
    // Destroy is refused.
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(0, c.bytes()[i]) << "byte " << i;
    EXPECT_TRUE(c.CanaryIntact());
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherDestroy(c.get()));
    // Comes after the second Destroy, which still needs the handle, and keeps the destructor from
    // making a third call.
    c.Forget();
}

// Damaged frames are refused before the object is touched.
TEST_F(CipherContexts, Validation) {
    // Offsets of the two pointers in the frame head. Three 32-bit fields take 12 bytes; a 64-bit
    // build aligns the cipher pointer to 16 and has the foot pointer at 24, a 32-bit build has
    // them at 12 and 16.
    const uint32_t ptr = kWord64 ? 8 : 4;
    const uint32_t cipherOffset = kWord64 ? 16 : 12;
    const uint32_t footOffset = cipherOffset + ptr;
    // Copies the pointer value itself, not what it points to, as raw bytes into the frame.
    auto storePtr = [&](uint8_t* base, uint32_t offset, const void* p) { std::memcpy(base + offset, &p, ptr); };
    auto storeU32 = [](uint8_t* base, uint32_t offset, uint32_t v) { std::memcpy(base + offset, &v, 4); };
    struct Damage {
        const char* what;
        std::function<void(uint8_t*, uint32_t)> apply;  // (context, total size)
    };
    // Each row breaks one field of a good frame. The "head size" row stores the number belonging
    // to the other word size: footOffset + ptr is 32 on 64-bit and 20 on 32-bit. The foot tag is
    // the last 4 bytes, so b + n - 4 is the first address too far for the cipher pointer.
    const Damage rows[] = {
        {"head tag", [&](uint8_t* b, uint32_t) { b[0] ^= 1; }},
        {"head size", [&](uint8_t* b, uint32_t) { storeU32(b, 4, kWord64 ? 20 : 32); }},
        {"total size", [&](uint8_t* b, uint32_t n) { storeU32(b, 8, n + 4); }},
        {"foot tag", [&](uint8_t* b, uint32_t n) { b[n - 1] ^= 0x80; }},
        {"null foot pointer", [&](uint8_t* b, uint32_t) { storePtr(b, footOffset, nullptr); }},
        {"foot pointer inside the head", [&](uint8_t* b, uint32_t) { storePtr(b, footOffset, b + 4); }},
        {"null cipher pointer", [&](uint8_t* b, uint32_t) { storePtr(b, cipherOffset, nullptr); }},
        {"cipher pointer inside the head", [&](uint8_t* b, uint32_t) { storePtr(b, cipherOffset, b); }},
        {"cipher pointer at the foot", [&](uint8_t* b, uint32_t n) { storePtr(b, cipherOffset, b + n - 4); }},
    };
    for (const Damage& d : rows) {
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(2, 2, 128, nullptr, 0));
        std::vector<uint8_t> saved(c.bytes(), c.bytes() + c.size());
        d.apply(c.bytes(), c.size());
        uint32_t v;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetInfo(c.get(), 1, &v)) << d.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherClearKey(c.get())) << d.what;
        // The same damaged context on both sides: equal pointers must not lead to ZQ_S_OK before
        // the frame is checked.
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCompare(c.get(), c.get())) << d.what;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherDestroy(c.get())) << d.what;
        // Puts the good frame back before c goes out of scope, since its destructor calls Destroy
        // and a damaged frame would be refused.
        std::memcpy(c.bytes(), saved.data(), saved.size());
    }
    // A byte-for-byte copy at another address is no context.
    Context c(T()), moved(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(2, 2, 128, nullptr, 0));
    // The pointers in the copied head still lead into the buffer of c, so they do not fit the new
    // address. moved never had a context of its own, so its destructor destroys nothing.
    std::memcpy(moved.bytes(), c.bytes(), c.size());
    auto* copy = reinterpret_cast<ZqCipherContext*>(moved.bytes());
    uint32_t v = 0;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetInfo(copy, 1, &v));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherCompare(c.get(), copy));
    // The source context must still work after the copy was refused.
    EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherGetInfo(c.get(), 1, &v));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGetInfo(nullptr, 1, &v));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherDestroy(nullptr));
}

}  // namespace
