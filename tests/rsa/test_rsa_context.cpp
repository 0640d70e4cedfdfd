// Asymmetric key contexts through the export table: the bytes of the head
// at their offsets, any caller address, destroy leaving zero, every refusal
// of the create, key-load, import, export, encryption, decryption and
// information slots in its order, the block arithmetic of the size rules,
// and the asymmetric state blob byte by byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "rsa_client.h"

namespace {

using namespace rsa_test;
using zqtest::FromHex;
using zqtest::ToHex;

// The 512-bit key of the PKCS#1 v1.5 vectors (e = 65537).
const KeyComponents& GoKey() {
    static const KeyComponents k = [] {
        for (const auto& r : zqtest::ReadRsp("rsa/RSA_PKCS1v15_decrypt_go_512.txt"))
            if (r.Has("n")) return VectorKey(r);
        ADD_FAILURE() << "no key in the vector file";
        return KeyComponents{};
    }();
    return k;
}

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

template <class T>
T At(const uint8_t* p, size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

class AsymContext : public RsaTest {};

TEST_F(AsymContext, HeadFieldsAtTheirOffsetsAndDestroyLeavesZero) {
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(GoKey(), 2048), 9));
    const uint8_t* b = c.bytes();
    const size_t ptr = sizeof(void*);
    EXPECT_EQ(0x41434348u, At<uint32_t>(b, 0));
    EXPECT_EQ("48434341", ToHex(b, 4));  // 'ACCH' lies in memory as "HCCA"
    EXPECT_EQ(kWord64 ? 40u : 32u, At<uint32_t>(b, 4));
    EXPECT_EQ(1u, At<uint32_t>(b, 8));
    EXPECT_EQ(2048u, At<uint32_t>(b, 12));
    EXPECT_EQ(9u, At<uint32_t>(b, 16));
    EXPECT_EQ(kContextSize, At<uint32_t>(b, 20));
    const size_t region = kWord64 ? 40 : 32;
    EXPECT_EQ(static_cast<const void*>(b + region), At<void*>(b, 24));
    EXPECT_EQ(static_cast<const void*>(b + kContextSize - 4), At<void*>(b, 24 + ptr));
    EXPECT_EQ(0x41434346u, At<uint32_t>(b, kContextSize - 4));
    EXPECT_TRUE(c.CanaryIntact());
    EXPECT_EQ(2048u, c.Info(ZQ_ASYM_INFO_KEY_BITS));
    EXPECT_EQ(9u, c.Info(ZQ_ASYM_INFO_DEFAULT_PADDING));
    EXPECT_EQ(4u, c.Info(ZQ_ASYM_INFO_KIND3));

    ZqAsymContext* h = c.get();
    ASSERT_ZQ(ZQ_S_OK, c.Destroy());
    EXPECT_TRUE(AllZero(b, kContextSize));
    EXPECT_TRUE(c.CanaryIntact());
    // A destroyed context is refused everywhere, destroy included.
    uint32_t v = 0;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymDestroy(h));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymGetInfo(h, 0, ZQ_ASYM_INFO_KEY_BITS, &v));
    uint8_t out[64];
    uint32_t ol = sizeof out;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymDecrypt(h, ZQ_RSA_PAD_NONE, out, 64, out + 1, &ol));
}

// Every offset from a 16-byte boundary, and a buffer that ends at a page
// boundary: the same bytes out, no undefined behaviour under the sanitizers.
TEST_F(AsymContext, AnyCallerAddress) {
    const Bytes blob = PackBlob(GoKey(), 512);
    const Bytes m = FromHex("00112233445566778899");
    const Bytes random = RandomBytes(64 - 10 - 3);
    Bytes reference;
    for (size_t offset = 0; offset < 16; ++offset) {
        SCOPED_TRACE(offset);
        Context c(T(), offset);
        ASSERT_ZQ(ZQ_S_OK, c.Create(blob));
        Bytes ct, pt;
        ASSERT_ZQ(ZQ_S_OK, c.Encrypt(ZQ_RSA_PAD_PKCS1, m, random, &ct));
        if (offset == 0) reference = ct;
        EXPECT_EQ(reference, ct);
        ASSERT_ZQ(ZQ_S_OK, c.Decrypt(ZQ_RSA_PAD_PKCS1, ct, &pt));
        EXPECT_EQ(m, pt);
        const Bytes state = c.ExportState(ZQ_KEY_EXPORT_FULL);
        EXPECT_EQ(blob, c.ExportKey(ZQ_KEY_EXPORT_FULL));
        Context d(T(), 15 - offset);
        ASSERT_ZQ(ZQ_S_OK, d.Import(state));
        EXPECT_EQ(state, d.ExportState(ZQ_KEY_EXPORT_FULL));
        uint8_t* b = c.bytes();
        ASSERT_ZQ(ZQ_S_OK, c.Destroy());
        EXPECT_TRUE(AllZero(b, kContextSize));
    }
    const long page = sysconf(_SC_PAGESIZE);
    auto* map = static_cast<uint8_t*>(mmap(nullptr, static_cast<size_t>(2 * page), PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(MAP_FAILED, static_cast<void*>(map));
    ASSERT_EQ(0, mprotect(map + page, static_cast<size_t>(page), PROT_NONE));
    uint8_t* buffer = map + page - kContextSize;
    uint32_t size = kContextSize;
    ZqAsymContext* h = nullptr;
    ASSERT_ZQ(ZQ_S_OK, T().CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_PKCS1, blob.data(),
                                            static_cast<uint32_t>(blob.size()), buffer, &size, &h));
    Bytes ct(64);
    uint32_t rl = static_cast<uint32_t>(random.size()), ol = 64;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymEncrypt(h, 0, m.data(), 10, random.data(), &rl, ct.data(), &ol));
    EXPECT_EQ(reference, ct);
    EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymDestroy(h));
    EXPECT_TRUE(AllZero(buffer, kContextSize));
    munmap(map, static_cast<size_t>(2 * page));
}

TEST_F(AsymContext, CopiedContextIsRefused) {
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(GoKey(), 512)));
    Bytes copy(c.bytes(), c.bytes() + kContextSize);
    uint32_t v = 0;
    EXPECT_ZQ(ZQ_E_INVALID_ARG,
              T().CryptoAsymGetInfo(reinterpret_cast<ZqAsymContext*>(copy.data()), 0, ZQ_ASYM_INFO_KEY_BITS, &v));
    // A damaged foot tag or algorithm word: refused.
    c.bytes()[kContextSize - 1] ^= 1;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymGetInfo(c.get(), 0, ZQ_ASYM_INFO_KEY_BITS, &v));
    c.bytes()[kContextSize - 1] ^= 1;
    c.bytes()[8] = 2;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymGetInfo(c.get(), 0, ZQ_ASYM_INFO_KEY_BITS, &v));
    c.bytes()[8] = 1;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymGetInfo(c.get(), 0, ZQ_ASYM_INFO_KEY_BITS, &v));
}

// A total size shrunk consistently (foot pointer and foot tag moved to
// match) is not the size the module writes: refused, and the real context
// still works once restored.
TEST_F(AsymContext, ConsistentlyShrunkContextIsRefused) {
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(GoKey(), 512)));
    const Bytes saved(c.bytes(), c.bytes() + kContextSize);
    const size_t footPointer = kWord64 ? 32 : 28;
    const uint32_t footTag = At<uint32_t>(saved.data(), kContextSize - 4);
    for (uint32_t total : {kContextSize - 4, kContextSize - 8, kContextSize - 100}) {
        SCOPED_TRACE(total);
        uint8_t* base = c.bytes();
        std::memcpy(base + 20, &total, 4);
        uint8_t* foot = base + total - 4;
        std::memcpy(base + footPointer, &foot, sizeof foot);
        std::memcpy(foot, &footTag, 4);
        uint32_t v = 0;
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymGetInfo(c.get(), 0, ZQ_ASYM_INFO_KEY_BITS, &v));
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymDestroy(c.get()));
        std::memcpy(base, saved.data(), kContextSize);
    }
    uint32_t v = 0;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymGetInfo(c.get(), 0, ZQ_ASYM_INFO_KEY_BITS, &v));
}

TEST_F(AsymContext, CreateChecksInOrder) {
    const Bytes blob = PackBlob(GoKey(), 512);
    const uint32_t len = static_cast<uint32_t>(blob.size());
    Bytes buffer(kContextSize + 8, kCanary);
    uint32_t size = 0;
    ZqAsymContext* h = nullptr;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), len, nullptr, nullptr, &h));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymCreate(ZQ_ALG_RSA, 0, nullptr, len, nullptr, &size, &h));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), 0, nullptr, &size, &h));
    // The algorithm is checked before the size is looked at.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymCreate(2, 0, blob.data(), len, nullptr, &size, &h));
    EXPECT_EQ(0u, size);
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), len, nullptr, &size, &h));
    EXPECT_EQ(kContextSize, size);
    size = kContextSize - 1;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), len, buffer.data(), &size, &h));
    EXPECT_EQ(kContextSize, size);
    EXPECT_EQ(Bytes(kContextSize + 8, kCanary), buffer);
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), len, buffer.data(), &size, nullptr));
    // Exactly the required length is used.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), len, buffer.data(), &size, &h));
    EXPECT_EQ(Bytes(8, kCanary), Bytes(buffer.end() - 8, buffer.end()));
    EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymDestroy(h));
}

// Key load through create: each malformed blob gives its code and leaves
// the buffer zero over the context length.
TEST_F(AsymContext, KeyLoadRefusals) {
    const KeyComponents& key = GoKey();
    const Bytes good = PackBlob(key, 512);
    KeyComponents big = key;
    big.c[kN] = Bytes(128, 0xC1);  // 1024-bit modulus
    struct Row {
        const char* what;
        Bytes blob;
        ZQ_RESULT code;
    };
    auto with = [&](size_t at, uint32_t v) {
        Bytes b = good;
        PutLe32(b, at, v);
        return b;
    };
    Bytes shortBlob(good.begin(), good.begin() + 55);
    Bytes truncated(good.begin(), good.end() - 1);
    const uint32_t payload = static_cast<uint32_t>(good.size() - 16);
    std::vector<Row> rows = {
        {"55 bytes", shortBlob, ZQ_E_INVALID_ARG},
        {"header size", with(0, 17), ZQ_E_INVALID_ARG},
        {"blob type", with(4, 257), ZQ_E_INVALID_ARG},
        {"version 2", with(8, 2), ZQ_E_NOT_SUPPORTED},
        {"payload below 40", with(12, 39), ZQ_E_INVALID_ARG},
        {"magic", with(16, 0x4B415352), ZQ_E_INVALID_ARG},
        {"no modulus", PackBlob(key, 512, 0xFB), ZQ_E_INVALID_ARG},
        {"all empty", PackBlob(key, 512, 0), ZQ_E_INVALID_ARG},
        {"lengths past 2^32", with(24 + 4 * 7, 0xFFFFFFF0u), ZQ_E_INVALID_ARG},
        {"past the end", truncated, ZQ_E_INVALID_ARG},
        {"payload claims fewer", with(12, payload - 1), ZQ_E_INVALID_ARG},
        {"1024-bit modulus", PackBlob(big, 1024), ZQ_E_NOT_SUPPORTED},
        // ... and what loads.
        {"payload claims more", with(12, payload + 100), ZQ_S_OK},
        {"nominal 2048", PackBlob(key, 2048), ZQ_S_OK},
    };
    {
        // Leading zero bytes on the modulus are read as given.
        KeyComponents z = key;
        z.c[kN].insert(z.c[kN].begin(), 2, uint8_t{0});
        rows.push_back({"modulus with leading zeros", PackBlob(z, 512), ZQ_S_OK});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Context c(T());
        std::memset(c.bytes(), 0x77, kContextSize);
        EXPECT_ZQ(row.code, c.Create(row.blob));
        // Every row passes the argument checks, so the load runs in a zeroed
        // buffer and a failed one leaves it zero.
        if (row.code != ZQ_S_OK) {
            EXPECT_TRUE(AllZero(c.bytes(), kContextSize));
        }
        EXPECT_TRUE(c.CanaryIntact());
    }
}

TEST_F(AsymContext, NominalBitsAndModulusLength) {
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(GoKey(), 2048)));
    EXPECT_EQ(2048u, c.Info(ZQ_ASYM_INFO_KEY_BITS));
    // The maximum input follows the nominal bits, encryption the modulus.
    EXPECT_EQ(245u, c.Info(ZQ_ASYM_INFO_MAX_INPUT, ZQ_RSA_PAD_PKCS1));
    EXPECT_EQ(214u, c.Info(ZQ_ASYM_INFO_MAX_INPUT, ZQ_RSA_PAD_OAEP));
    EXPECT_EQ(256u, c.Info(ZQ_ASYM_INFO_MAX_INPUT, ZQ_RSA_PAD_NONE));
    uint32_t v = 0, rl = 0, ol = 0;
    const Bytes m(100, 0x42);
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoAsymEncrypt(c.get(), ZQ_RSA_PAD_PKCS1, m.data(), 100, nullptr, &rl,
                                                            nullptr, &ol));
    EXPECT_EQ(128u, ol);  // blocks of 53
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymGetInfo(c.get(), 0, ZQ_ASYM_INFO_MAX_INPUT, &v));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymGetInfo(c.get(), 3, ZQ_ASYM_INFO_MAX_INPUT, &v));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymGetInfo(c.get(), 0, 5, &v));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymGetInfo(c.get(), 0, ZQ_ASYM_INFO_KEY_BITS, nullptr));
    // The exported key says 2048 too.
    EXPECT_EQ(2048u, GetLe32(c.ExportKey(ZQ_KEY_EXPORT_PUBLIC), 20));

    Context small(T());
    ASSERT_ZQ(ZQ_S_OK, small.Create(PackBlob(GoKey(), 80)));
    EXPECT_ZQ(ZQ_E_UNEXPECTED, T().CryptoAsymGetInfo(small.get(), ZQ_RSA_PAD_PKCS1, ZQ_ASYM_INFO_MAX_INPUT, &v));
    EXPECT_EQ(80u, small.Info(ZQ_ASYM_INFO_KEY_BITS));  // as stored, not compared with the modulus
}

// The block arithmetic: 100 bytes under a 512-bit key.
TEST_F(AsymContext, BlockArithmetic) {
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(GoKey(), 512)));
    const Bytes m = RandomBytes(100);
    struct Row {
        uint32_t padding, random, out;
    } rows[] = {{ZQ_RSA_PAD_PKCS1, 22, 128}, {ZQ_RSA_PAD_OAEP, 100, 320}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.padding);
        uint32_t rl = 0, ol = 0;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL,
                  T().CryptoAsymEncrypt(c.get(), row.padding, m.data(), 100, nullptr, &rl, nullptr, &ol));
        EXPECT_EQ(row.random, rl);
        EXPECT_EQ(row.out, ol);
        // One random byte short: the blocks before the short one are written,
        // the totals still come back in full.
        const Bytes random = RandomBytes(row.random);
        Bytes out(row.out, kCanary);
        rl = row.random - 1;
        ol = row.out;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL,
                  T().CryptoAsymEncrypt(c.get(), row.padding, m.data(), 100, random.data(), &rl, out.data(), &ol));
        EXPECT_EQ(row.random, rl);
        EXPECT_EQ(row.out, ol);
        EXPECT_NE(Bytes(64, kCanary), Bytes(out.begin(), out.begin() + 64));
        EXPECT_EQ(Bytes(64, kCanary), Bytes(out.end() - 64, out.end()));
        Bytes ct, pt;
        ASSERT_ZQ(ZQ_S_OK, c.Encrypt(row.padding, m, random, &ct));
        ASSERT_ZQ(ZQ_S_OK, c.Decrypt(row.padding, ct, &pt));
        EXPECT_EQ(m, pt);
    }
    // Raw: a 64-byte block below n is encrypted, then 36 bytes fail the encoding.
    Bytes raw = m;
    raw[0] = 0;
    uint32_t rl = 0, ol = 128;
    Bytes out(128, kCanary);
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED,
              T().CryptoAsymEncrypt(c.get(), ZQ_RSA_PAD_NONE, raw.data(), 100, nullptr, &rl, out.data(), &ol));
    EXPECT_NE(Bytes(64, kCanary), Bytes(out.begin(), out.begin() + 64));
    // A raw block not below n fails.
    const Bytes high(64, 0xFF);
    ol = 64;
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED,
              T().CryptoAsymEncrypt(c.get(), ZQ_RSA_PAD_NONE, high.data(), 64, nullptr, &rl, out.data(), &ol));

    // Decrypting two PKCS#1 blocks into 53 bytes: the first block is written,
    // the second refused, the size says the first message plus 53.
    const Bytes two = RandomBytes(60);
    Bytes ct;
    ASSERT_ZQ(ZQ_S_OK, c.Encrypt(ZQ_RSA_PAD_PKCS1, two, RandomBytes(64 - 53 - 3 + 64 - 7 - 3), &ct));
    ASSERT_EQ(128u, ct.size());
    Bytes pt(53, kCanary);
    ol = 53;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoAsymDecrypt(c.get(), ZQ_RSA_PAD_PKCS1, ct.data(), 128, pt.data(), &ol));
    EXPECT_EQ(53u + 53u, ol);
    EXPECT_EQ(Bytes(two.begin(), two.begin() + 53), pt);
    // A ciphertext not below n.
    const Bytes over(64, 0xFF);
    ol = 64;
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, T().CryptoAsymDecrypt(c.get(), ZQ_RSA_PAD_NONE, over.data(), 64, pt.data(), &ol));
}

TEST_F(AsymContext, OperationRefusals) {
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(GoKey(), 512), 9));
    Bytes in(64, 1), out(256), random(64);
    uint32_t rl = 64, ol = 256;
    auto enc = [&](uint32_t padding, const void* i, uint32_t il, const void* r, uint32_t* rlp, void* o, uint32_t* olp) {
        return T().CryptoAsymEncrypt(c.get(), padding, i, il, r, rlp, o, olp);
    };
    EXPECT_ZQ(ZQ_E_INVALID_ARG, enc(ZQ_RSA_PAD_OAEP, in.data(), 10, random.data(), &rl, out.data(), nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, enc(ZQ_RSA_PAD_OAEP, in.data(), 0, random.data(), &rl, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, enc(ZQ_RSA_PAD_OAEP, in.data(), 10, random.data(), nullptr, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, enc(ZQ_RSA_PAD_OAEP, out.data(), 10, random.data(), &rl, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, enc(ZQ_RSA_PAD_OAEP, in.data(), 10, nullptr, &rl, out.data(), &ol));
    // Padding 0 takes the default (9 here: unknown).
    EXPECT_ZQ(ZQ_E_INVALID_ARG, enc(0, in.data(), 10, random.data(), &rl, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, enc(3, in.data(), 10, random.data(), &rl, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, enc(7, in.data(), 10, random.data(), &rl, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, enc(ZQ_RSA_PAD_X931, in.data(), 10, random.data(), &rl, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, enc(ZQ_RSA_PAD_PSS, in.data(), 10, random.data(), &rl, out.data(), &ol));

    auto dec = [&](uint32_t padding, const void* i, uint32_t il, void* o, uint32_t* olp) {
        return T().CryptoAsymDecrypt(c.get(), padding, i, il, o, olp);
    };
    ol = 256;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, dec(ZQ_RSA_PAD_NONE, in.data(), 64, out.data(), nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, dec(ZQ_RSA_PAD_NONE, in.data(), 0, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, dec(ZQ_RSA_PAD_NONE, in.data(), 64, in.data(), &ol));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, dec(0, in.data(), 64, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, dec(ZQ_RSA_PAD_X931, in.data(), 64, out.data(), &ol));
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, dec(ZQ_RSA_PAD_PSS, in.data(), 64, out.data(), &ol));

    // Export types.
    uint32_t size = 0;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymExportKey(c.get(), 0, nullptr, &size));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymExportKey(c.get(), 5, nullptr, &size));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymExportKey(c.get(), ZQ_KEY_EXPORT_FULL, nullptr, nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymExportState(c.get(), 5, nullptr, &size));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymExportState(c.get(), ZQ_KEY_EXPORT_FULL, nullptr, nullptr));
}

// Keys too small for a padding, and keys without what an operation needs.
TEST_F(AsymContext, KeysThatCannotServe) {
    KeyComponents k;
    k.c[kE] = FromHex("03");
    k.c[kN] = Bytes(42, 0xC3);
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(k, 336)));
    Bytes in(8, 1), out(128), random(64);
    uint32_t rl = 64, ol = 128;
    EXPECT_ZQ(ZQ_E_UNEXPECTED,
              T().CryptoAsymEncrypt(c.get(), ZQ_RSA_PAD_OAEP, in.data(), 8, random.data(), &rl, out.data(), &ol));
    // No private part: decryption needs d or the five CRT values.
    EXPECT_ZQ(ZQ_E_UNEXPECTED, T().CryptoAsymDecrypt(c.get(), ZQ_RSA_PAD_PKCS1, out.data(), 42, in.data(), &ol));
    k.c[kN] = Bytes(11, 0xC3);
    Context tiny(T());
    ASSERT_ZQ(ZQ_S_OK, tiny.Create(PackBlob(k, 88)));
    EXPECT_ZQ(ZQ_E_UNEXPECTED,
              T().CryptoAsymEncrypt(tiny.get(), ZQ_RSA_PAD_PKCS1, in.data(), 8, random.data(), &rl, out.data(), &ol));
    // A modulus of value zero has k = 0.
    k.c[kN] = Bytes(1, 0);
    Context zero(T());
    ASSERT_ZQ(ZQ_S_OK, zero.Create(PackBlob(k, 512)));
    EXPECT_ZQ(ZQ_E_INVALID_ARG,
              T().CryptoAsymEncrypt(zero.get(), ZQ_RSA_PAD_NONE, in.data(), 8, random.data(), &rl, out.data(), &ol));
    uint32_t v = 0;
    EXPECT_ZQ(ZQ_E_UNEXPECTED, T().CryptoAsymGetInfo(zero.get(), 0, ZQ_ASYM_INFO_KEY_BITS, &v));
    // A private-only key (n, d) decrypts and cannot encrypt.
    Context priv(T());
    ASSERT_ZQ(ZQ_S_OK, priv.Create(PackBlob(GoKey(), 512, 0x06)));
    EXPECT_ZQ(ZQ_E_UNEXPECTED,
              T().CryptoAsymEncrypt(priv.get(), ZQ_RSA_PAD_OAEP, in.data(), 8, random.data(), &rl, out.data(), &ol));
    EXPECT_EQ(PackBlob(GoKey(), 512, 0x06), priv.ExportKey(ZQ_KEY_EXPORT_FULL));
    // The CRT values without either exponent cannot be checked by the
    // library's private operation: refused, never a wrong message.
    Context crtOnly(T());
    ASSERT_ZQ(ZQ_S_OK, crtOnly.Create(PackBlob(GoKey(), 512, 0xFC)));
    ol = 128;
    EXPECT_ZQ(ZQ_E_UNEXPECTED,
              T().CryptoAsymDecrypt(crtOnly.get(), ZQ_RSA_PAD_NONE, GoKey().n().data(), 63, out.data(), &ol));
}

// Export types and the state blob, byte by byte against blobs packed here.
TEST_F(AsymContext, ExportAndStateBlob) {
    const KeyComponents& key = GoKey();
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, 512), ZQ_RSA_PAD_PKCS1));
    EXPECT_EQ(PackBlob(key, 512, 0x05), c.ExportKey(ZQ_KEY_EXPORT_PUBLIC));
    EXPECT_EQ(PackBlob(key, 512, 0x06), c.ExportKey(ZQ_KEY_EXPORT_PRIVATE));
    EXPECT_EQ(PackBlob(key, 512, 0x07), c.ExportKey(ZQ_KEY_EXPORT_PAIR));
    EXPECT_EQ(PackBlob(key, 512, 0xFF), c.ExportKey(ZQ_KEY_EXPORT_FULL));
    EXPECT_EQ("010001", ToHex(c.ExportKey(ZQ_KEY_EXPORT_PUBLIC)).substr(112, 6));
    uint32_t size = 10;
    uint8_t small[10];
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoAsymExportKey(c.get(), ZQ_KEY_EXPORT_PUBLIC, small, &size));
    EXPECT_EQ(56u + 3 + 64, size);

    const Bytes body = PackBlob(key, 512, 0x05);
    const Bytes state = c.ExportState(ZQ_KEY_EXPORT_PUBLIC);
    char words[80];
    snprintf(words, sizeof words, "%08x%08x%08x%08x%08x%08x%08x", 36u, 1u,
             static_cast<unsigned>(body.size() + 44), 1u, 512u, 2u, static_cast<unsigned>(body.size()));
    EXPECT_EQ("56525a514153434" "8" + std::string(words) + ToHex(body) + "56525a5141534346", ToHex(state));

    // Import: one byte more is fine, one less or a damaged foot is not.
    Context d(T());
    Bytes longer = state;
    longer.push_back(0);
    ASSERT_ZQ(ZQ_S_OK, d.Import(longer));
    EXPECT_EQ(2u, d.Info(ZQ_ASYM_INFO_DEFAULT_PADDING));
    EXPECT_EQ(body, d.ExportKey(ZQ_KEY_EXPORT_FULL));
    // Public only: decryption lacks its components.
    Bytes out(64);
    uint32_t ol = 64;
    EXPECT_ZQ(ZQ_E_UNEXPECTED, T().CryptoAsymDecrypt(d.get(), 0, body.data(), 64, out.data(), &ol));
    Context e(T());
    EXPECT_ZQ(ZQ_E_INVALID_ARG, e.Import(Bytes(state.begin(), state.end() - 1)));
    Bytes foot = state;
    foot[foot.size() - 2] ^= 1;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, e.Import(foot));
    Bytes head = state;
    head[5] = 'M';
    EXPECT_ZQ(ZQ_E_INVALID_ARG, e.Import(head));
    Bytes version = state;
    version[15] = 2;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, e.Import(version));
    Bytes payload = state;
    payload[35] ^= 1;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, e.Import(payload));
    // The algorithm word reaches create; the nominal-bits word is not used.
    Bytes alg = state;
    alg[23] = 2;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, e.Import(alg));
    Bytes bits = state;
    bits[26] = 0x10;
    ASSERT_ZQ(ZQ_S_OK, e.Import(bits));
    EXPECT_EQ(512u, e.Info(ZQ_ASYM_INFO_KEY_BITS));
    ZqAsymContext* h = nullptr;
    uint32_t cs = kContextSize;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymImportState(nullptr, 100, e.bytes(), &cs, &h));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoAsymImportState(state.data(), 43, e.bytes(), &cs, &h));
    cs = 0;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoAsymImportState(state.data(), static_cast<uint32_t>(state.size()),
                                                               nullptr, &cs, &h));
    EXPECT_EQ(kContextSize, cs);
    // A symmetric blob is of another kind.
    Bytes sm = state;
    sm[4] = 'S';
    sm[5] = 'M';
    EXPECT_ZQ(ZQ_E_INVALID_ARG, e.Import(sm));
}

TEST_F(AsymContext, ErrorStateIsNotTheSwitch) {
    // With the switch off, every context slot answers ZQ_E_DISABLED.
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(GoKey(), 512)));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 0));
    uint32_t v = 0;
    EXPECT_ZQ(ZQ_E_DISABLED, T().CryptoAsymGetInfo(c.get(), 0, ZQ_ASYM_INFO_KEY_BITS, &v));
    EXPECT_ZQ(ZQ_E_DISABLED, T().CryptoAsymDestroy(c.get()));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    EXPECT_ZQ(ZQ_S_OK, c.Destroy());
}

}  // namespace
