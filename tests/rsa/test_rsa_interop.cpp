// RSA against an independent implementation: keys made by the system
// OpenSSL packed into blobs, each side decrypting what the other encrypts
// with every padding; the published decryption vectors, those that must
// fail included; the module's encodings checked byte by byte after a raw
// decryption by OpenSSL; and PKCS#1 v1.5 faults at every position giving
// one and the same failure.
#include <openssl/rsa.h>

#include <algorithm>

#include "rsa_client.h"

namespace {

using namespace rsa_test;
using zqtest::FromHex;
using zqtest::ToHex;

struct Pkey {
    EVP_PKEY* p;
    explicit Pkey(EVP_PKEY* k) : p(k) {}
    ~Pkey() { EVP_PKEY_free(p); }
};

// MGF1 with SHA-1 (RFC 8017 B.2.1) on OpenSSL's digest.
Bytes Mgf1(const Bytes& seed, size_t length) {
    Bytes out;
    for (uint32_t counter = 0; out.size() < length; ++counter) {
        Bytes in = seed;
        for (int s = 24; s >= 0; s -= 8) in.push_back(static_cast<uint8_t>(counter >> s));
        uint8_t md[20];
        unsigned int n = 0;
        EXPECT_EQ(1, EVP_Digest(in.data(), in.size(), md, &n, EVP_sha1(), nullptr));
        out.insert(out.end(), md, md + 20);
    }
    out.resize(length);
    return out;
}

// A message below n for raw RSA: top byte cleared.
Bytes RawMessage(size_t k) {
    Bytes m = RandomBytes(k);
    m[0] = 0;
    return m;
}

class RsaInterop : public RsaTest, public ::testing::WithParamInterface<unsigned long> {};

TEST_P(RsaInterop, BothWaysWithEveryPadding) {
    const KeyComponents key = OpensslKey(512, GetParam());
    Pkey pkey(OpensslPkey(key, true));
    const size_t k = key.n().size();
    ASSERT_EQ(64u, k);
    // Full key, the exponent pair alone, and the CRT values without d.
    const struct {
        uint32_t mask;
        const char* what;
    } forms[] = {{0xFF, "all eight"}, {0x07, "e, d, n"}, {0xFD, "no d"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, 512, form.mask)));
        for (uint32_t padding : {ZQ_RSA_PAD_OAEP, ZQ_RSA_PAD_PKCS1, ZQ_RSA_PAD_NONE}) {
            SCOPED_TRACE(padding);
            const Bytes m = padding == ZQ_RSA_PAD_NONE ? RawMessage(k) : RandomBytes(padding == ZQ_RSA_PAD_OAEP ? 22 : 53);
            Bytes ct, pt;
            ASSERT_TRUE(OpensslEncrypt(pkey.p, padding, m, &ct));
            ASSERT_ZQ(ZQ_S_OK, c.Decrypt(padding, ct, &pt));
            EXPECT_EQ(ToHex(m), ToHex(pt));

            const uint32_t need = padding == ZQ_RSA_PAD_OAEP ? 20 : padding == ZQ_RSA_PAD_PKCS1 ? 8 : 0;
            ASSERT_ZQ(ZQ_S_OK, c.Encrypt(padding, m, RandomBytes(need), &ct));
            ASSERT_EQ(k, ct.size());
            ASSERT_TRUE(OpensslDecrypt(pkey.p, padding, ct, &pt));
            EXPECT_EQ(ToHex(m), ToHex(pt));
        }
    }
}

// Several blocks: OpenSSL decrypts each k-byte block of the module's output.
TEST_P(RsaInterop, LongInputInBlocks) {
    const KeyComponents key = OpensslKey(512, GetParam());
    Pkey pkey(OpensslPkey(key, true));
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, 512)));
    const Bytes m = RandomBytes(300);
    for (uint32_t padding : {ZQ_RSA_PAD_OAEP, ZQ_RSA_PAD_PKCS1}) {
        SCOPED_TRACE(padding);
        const size_t b = padding == ZQ_RSA_PAD_OAEP ? 22 : 53;
        const size_t blocks = (m.size() + b - 1) / b;
        const size_t random = padding == ZQ_RSA_PAD_OAEP ? 20 * blocks : (64 - 3) * blocks - m.size();
        Bytes ct;
        ASSERT_ZQ(ZQ_S_OK, c.Encrypt(padding, m, RandomBytes(random), &ct));
        ASSERT_EQ(64 * blocks, ct.size());
        Bytes joined;
        for (size_t i = 0; i < blocks; ++i) {
            Bytes pt;
            ASSERT_TRUE(OpensslDecrypt(pkey.p, padding, Bytes(ct.begin() + 64 * i, ct.begin() + 64 * (i + 1)), &pt));
            joined.insert(joined.end(), pt.begin(), pt.end());
        }
        EXPECT_EQ(ToHex(m), ToHex(joined));
        // And the module reads its own stream back in one call.
        Bytes back;
        ASSERT_ZQ(ZQ_S_OK, c.Decrypt(padding, ct, &back));
        EXPECT_EQ(ToHex(m), ToHex(back));
    }
}

INSTANTIATE_TEST_SUITE_P(Exponents, RsaInterop, ::testing::Values(3ul, 17ul, 65537ul));

// A key the module generates (slot 39), through its context, against OpenSSL.
TEST_F(RsaTest, GeneratedKeyWorksBothWays) {
    const Bytes entropy = RandomBytes(64), nonce = RandomBytes(16);
    uint32_t size = 0;
    ZqRngContext* rng = nullptr;
    ASSERT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, entropy.data(), 64, nonce.data(), 16,
                                                         nullptr, 0, nullptr, &size, &rng));
    std::vector<uint64_t> rngBuffer(size / 8 + 1);
    ASSERT_ZQ(ZQ_S_OK, T().CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, entropy.data(), 64, nonce.data(), 16, nullptr, 0,
                                           rngBuffer.data(), &size, &rng));
    for (uint32_t e : {3u, 65537u}) {
        SCOPED_TRACE(e);
        Bytes blob(568);
        size = static_cast<uint32_t>(blob.size());
        ASSERT_ZQ(ZQ_S_OK, T().CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, e, rng, blob.data(), &size));
        blob.resize(size);
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(blob));
        // The components as the blob holds them, for OpenSSL.
        KeyComponents key;
        size_t at = 56;
        for (size_t i = 0; i < 8; ++i) {
            const uint32_t n = GetLe32(blob, 24 + 4 * i);
            key.c[i] = Bytes(blob.begin() + static_cast<long>(at), blob.begin() + static_cast<long>(at + n));
            at += n;
        }
        Pkey pkey(OpensslPkey(key, true));
        for (uint32_t padding : {ZQ_RSA_PAD_OAEP, ZQ_RSA_PAD_PKCS1}) {
            const Bytes m = RandomBytes(20);
            Bytes ct, pt;
            ASSERT_ZQ(ZQ_S_OK, c.Encrypt(padding, m, RandomBytes(padding == ZQ_RSA_PAD_OAEP ? 20 : 41), &ct));
            ASSERT_TRUE(OpensslDecrypt(pkey.p, padding, ct, &pt));
            EXPECT_EQ(ToHex(m), ToHex(pt));
            ASSERT_TRUE(OpensslEncrypt(pkey.p, padding, m, &ct));
            ASSERT_ZQ(ZQ_S_OK, c.Decrypt(padding, ct, &pt));
            EXPECT_EQ(ToHex(m), ToHex(pt));
        }
    }
    EXPECT_ZQ(ZQ_S_OK, T().CryptoRngDestroy(rng));
}

// The encodings themselves: OpenSSL's raw decryption shows EM, which must be
// exactly the documented layout built from the caller's random bytes.
TEST_F(RsaTest, EncodingsUseTheCallersRandomBytes) {
    const KeyComponents key = OpensslKey(512, 65537);
    Pkey pkey(OpensslPkey(key, true));
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, 512)));
    const Bytes m = FromHex("48656c6c6f");

    // PKCS#1 v1.5: zero bytes of the random string become 01.
    Bytes random = RandomBytes(64 - 5 - 3);
    random[0] = 0;
    random[10] = 0;
    Bytes ct, em;
    ASSERT_ZQ(ZQ_S_OK, c.Encrypt(ZQ_RSA_PAD_PKCS1, m, random, &ct));
    ASSERT_TRUE(OpensslDecrypt(pkey.p, ZQ_RSA_PAD_NONE, ct, &em));
    Bytes ps = random;
    for (uint8_t& b : ps) b = b == 0 ? 1 : b;
    EXPECT_EQ("0002" + ToHex(ps) + "00" + ToHex(m), ToHex(em));
    // All-zero random bytes are accepted: the padding string is all 01.
    ASSERT_ZQ(ZQ_S_OK, c.Encrypt(ZQ_RSA_PAD_PKCS1, m, Bytes(56, 0), &ct));
    ASSERT_TRUE(OpensslDecrypt(pkey.p, ZQ_RSA_PAD_NONE, ct, &em));
    EXPECT_EQ("0002" + ToHex(Bytes(56, 1)) + "00" + ToHex(m), ToHex(em));

    // OAEP: unmasking EM with MGF1-SHA-1 recovers the caller's seed and DB.
    const Bytes seed = RandomBytes(20);
    ASSERT_ZQ(ZQ_S_OK, c.Encrypt(ZQ_RSA_PAD_OAEP, m, seed, &ct));
    ASSERT_TRUE(OpensslDecrypt(pkey.p, ZQ_RSA_PAD_NONE, ct, &em));
    ASSERT_EQ(64u, em.size());
    EXPECT_EQ(0, em[0]);
    Bytes maskedSeed(em.begin() + 1, em.begin() + 21), db(em.begin() + 21, em.end());
    const Bytes mask = Mgf1(db, 20);
    for (size_t i = 0; i < 20; ++i) maskedSeed[i] ^= mask[i];
    EXPECT_EQ(ToHex(seed), ToHex(maskedSeed));
    const Bytes dbMask = Mgf1(seed, db.size());
    for (size_t i = 0; i < db.size(); ++i) db[i] ^= dbMask[i];
    const std::string lHash = "da39a3ee5e6b4b0d3255bfef95601890afd80709";  // SHA-1 of ""
    EXPECT_EQ(lHash + std::string(2 * (43 - 20 - 1 - 5), '0') + "01" + ToHex(m), ToHex(db));
}

// Published vectors: a valid ciphertext decrypts to its message, an invalid
// one fails and leaves the output as it was.
void RunVectorFile(const CryptoExportTable& t, const std::string& file, uint32_t padding) {
    const auto records = zqtest::ReadRsp(file);
    KeyComponents key;
    uint32_t bits = 0;
    size_t valid = 0, invalid = 0;
    for (const auto& r : records) {
        if (r.Has("n")) {
            key = VectorKey(r);
            bits = static_cast<uint32_t>(r.Int("ModulusBits"));
        }
        if (!r.Has("CT")) continue;
        SCOPED_TRACE(file + " line " + std::to_string(r.line));
        const Bytes ct = r.Hex("CT");
        const bool ok = r.Get("Result") == "valid";
        for (uint32_t mask : {0xFFu, 0x07u}) {  // with CRT values and with d alone
            Context c(t);
            ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, bits, mask)));
            Bytes out(64, kCanary);
            uint32_t length = static_cast<uint32_t>(out.size());
            const ZQ_RESULT res = t.CryptoAsymDecrypt(c.get(), padding, ct.data(), static_cast<uint32_t>(ct.size()),
                                                      out.data(), &length);
            if (ok) {
                ASSERT_ZQ(ZQ_S_OK, res);
                out.resize(length);
                EXPECT_EQ(ToHex(r.Hex("PT")), ToHex(out));
            } else {
                EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, res);
                EXPECT_EQ(64u, length);
                EXPECT_EQ(Bytes(64, kCanary), out);
            }
        }
        (ok ? valid : invalid)++;
    }
    EXPECT_GT(valid, 0u);
    if (padding == ZQ_RSA_PAD_PKCS1) {
        EXPECT_EQ(3u, invalid);
    }
}

TEST_F(RsaTest, OaepVectors) { RunVectorFile(T(), "rsa/RSA_OAEP_SHA1_decrypt_openssl_rsa_test.txt", ZQ_RSA_PAD_OAEP); }

TEST_F(RsaTest, Pkcs1Vectors) { RunVectorFile(T(), "rsa/RSA_PKCS1v15_decrypt_go_512.txt", ZQ_RSA_PAD_PKCS1); }

// OpenSSL encrypts to the vector keys too (the 400-bit one included).
TEST_F(RsaTest, OpensslEncryptsToTheVectorKeys) {
    for (const auto& r : zqtest::ReadRsp("rsa/RSA_OAEP_SHA1_decrypt_openssl_rsa_test.txt")) {
        if (!r.Has("n")) continue;
        const KeyComponents key = VectorKey(r);
        Pkey pkey(OpensslPkey(key, true));
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, static_cast<uint32_t>(r.Int("ModulusBits")))));
        for (uint32_t padding : {ZQ_RSA_PAD_OAEP, ZQ_RSA_PAD_PKCS1}) {
            const Bytes m = RandomBytes(8);
            Bytes ct, pt;
            ASSERT_TRUE(OpensslEncrypt(pkey.p, padding, m, &ct));
            ASSERT_ZQ(ZQ_S_OK, c.Decrypt(padding, ct, &pt));
            EXPECT_EQ(ToHex(m), ToHex(pt));
        }
    }
}

// A broken PKCS#1 v1.5 block fails the same way wherever the fault is: no
// message, no length, nothing written.
TEST_F(RsaTest, Pkcs1FaultsAnywhereGiveOneFailure) {
    const KeyComponents key = OpensslKey(512, 65537);
    Pkey pkey(OpensslPkey(key, true));
    Context c(T());
    ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, 512)));
    auto good = [] {
        Bytes em(64, 0x5A);
        em[0] = 0x00;
        em[1] = 0x02;
        em[40] = 0x00;  // 37 padding bytes, then a 23-byte message
        return em;
    };
    struct Fault {
        const char* what;
        void (*apply)(Bytes&);
    } faults[] = {
        {"first byte 01", [](Bytes& em) { em[0] = 0x01; }},
        {"block type 01", [](Bytes& em) { em[1] = 0x01; }},
        {"block type 00", [](Bytes& em) { em[1] = 0x00; }},
        {"no separator", [](Bytes& em) { em[40] = 0x77; }},
        {"separator at 2", [](Bytes& em) { em[2] = 0x00; }},
        {"separator at 9 (7 padding bytes)", [](Bytes& em) { em[9] = 0x00; }},
    };
    Bytes ct, pt;
    ASSERT_TRUE(OpensslEncrypt(pkey.p, ZQ_RSA_PAD_NONE, good(), &ct));
    ASSERT_ZQ(ZQ_S_OK, c.Decrypt(ZQ_RSA_PAD_PKCS1, ct, &pt));
    EXPECT_EQ(23u, pt.size());
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        Bytes em = good();
        f.apply(em);
        ASSERT_TRUE(OpensslEncrypt(pkey.p, ZQ_RSA_PAD_NONE, em, &ct));
        Bytes out(64, kCanary);
        uint32_t length = 64;
        EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, T().CryptoAsymDecrypt(c.get(), ZQ_RSA_PAD_PKCS1, ct.data(), 64, out.data(),
                                                             &length));
        EXPECT_EQ(64u, length);
        EXPECT_EQ(Bytes(64, kCanary), out);
    }
    // Eight padding bytes are the minimum that passes.
    Bytes em = good();
    em[10] = 0x00;
    ASSERT_TRUE(OpensslEncrypt(pkey.p, ZQ_RSA_PAD_NONE, em, &ct));
    EXPECT_ZQ(ZQ_S_OK, c.Decrypt(ZQ_RSA_PAD_PKCS1, ct, &pt));
    EXPECT_EQ(53u, pt.size());
}

// A broken OAEP block (RFC 8017 7.1.2 step 3g) fails the same way whatever
// is wrong in it, with CRT values and with d alone: no message, nothing
// written. The blocks are encoded here on OpenSSL's SHA-1 and encrypted raw.
TEST_F(RsaTest, OaepFaultsGiveOneFailure) {
    const KeyComponents key = OpensslKey(512, 65537);
    Pkey pkey(OpensslPkey(key, true));
    const Bytes seed = RandomBytes(20);
    // The message's first byte is neither 00 nor 01, so a block whose
    // separator is removed has no later byte a decoder could take for it.
    Bytes m = RandomBytes(12);
    m[0] |= 0x80;
    const Bytes lHash = FromHex("da39a3ee5e6b4b0d3255bfef95601890afd80709");  // SHA-1 of ""
    // DB = lHash || PS || 01 || M in 43 bytes, so PS is 10 zero bytes.
    auto db = [&] {
        Bytes d = lHash;
        d.resize(43 - m.size() - 1, 0);
        d.push_back(0x01);
        d.insert(d.end(), m.begin(), m.end());
        return d;
    };
    auto encode = [&](const Bytes& dataBlock, uint8_t first) {
        Bytes maskedDb = dataBlock, maskedSeed = seed;
        const Bytes dbMask = Mgf1(seed, maskedDb.size());
        for (size_t i = 0; i < maskedDb.size(); ++i) maskedDb[i] ^= dbMask[i];
        const Bytes seedMask = Mgf1(maskedDb, 20);
        for (size_t i = 0; i < 20; ++i) maskedSeed[i] ^= seedMask[i];
        Bytes em(1 + maskedSeed.size() + maskedDb.size());
        em[0] = first;
        std::copy(maskedSeed.begin(), maskedSeed.end(), em.begin() + 1);
        std::copy(maskedDb.begin(), maskedDb.end(), em.begin() + 21);
        return em;
    };
    struct Fault {
        const char* what;
        uint8_t first;
        void (*apply)(Bytes&);
    } faults[] = {
        {"first byte 01", 0x01, [](Bytes&) {}},
        {"lHash changed", 0x00, [](Bytes& d) { d[7] ^= 0x40; }},
        {"separator 02", 0x00, [](Bytes& d) { d[30] = 0x02; }},
        {"no separator", 0x00, [](Bytes& d) { d[30] = 0x00; }},
        {"non-zero padding byte", 0x00, [](Bytes& d) { d[25] = 0x11; }},
    };
    for (uint32_t mask : {0xFFu, 0x07u}) {
        SCOPED_TRACE(mask == 0xFF ? "CRT" : "d alone");
        Context c(T());
        ASSERT_ZQ(ZQ_S_OK, c.Create(PackBlob(key, 512, mask)));
        Bytes ct, pt;
        ASSERT_TRUE(OpensslEncrypt(pkey.p, ZQ_RSA_PAD_NONE, encode(db(), 0x00), &ct));
        ASSERT_ZQ(ZQ_S_OK, c.Decrypt(ZQ_RSA_PAD_OAEP, ct, &pt));
        EXPECT_EQ(ToHex(m), ToHex(pt));
        for (const Fault& f : faults) {
            SCOPED_TRACE(f.what);
            Bytes d = db();
            f.apply(d);
            ASSERT_TRUE(OpensslEncrypt(pkey.p, ZQ_RSA_PAD_NONE, encode(d, f.first), &ct));
            Bytes out(64, kCanary);
            uint32_t length = 64;
            EXPECT_ZQ(ZQ_E_CRYPTO_FAILED,
                      T().CryptoAsymDecrypt(c.get(), ZQ_RSA_PAD_OAEP, ct.data(), 64, out.data(), &length));
            EXPECT_EQ(64u, length);
            EXPECT_EQ(Bytes(64, kCanary), out);
        }
    }
}

// CRT values that do not belong to the key fail the library's check of its
// result; with d the library makes the result again from d, without d there
// is nothing to make it from and the decryption fails instead of giving a
// wrong message.
TEST_F(RsaTest, CrtValuesFailingTheirCheck) {
    KeyComponents key = OpensslKey(512, 65537);
    Pkey pkey(OpensslPkey(key, true));
    key.c[kIqmp][5] ^= 0x10;
    const struct {
        uint32_t padding;
        Bytes message;
    } rows[] = {{ZQ_RSA_PAD_OAEP, RandomBytes(22)}, {ZQ_RSA_PAD_PKCS1, RandomBytes(53)}, {ZQ_RSA_PAD_NONE, RawMessage(64)}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.padding);
        Bytes ct, pt;
        ASSERT_TRUE(OpensslEncrypt(pkey.p, row.padding, row.message, &ct));
        Context withD(T());
        ASSERT_ZQ(ZQ_S_OK, withD.Create(PackBlob(key, 512, 0xFF)));
        ASSERT_ZQ(ZQ_S_OK, withD.Decrypt(row.padding, ct, &pt));
        EXPECT_EQ(ToHex(row.message), ToHex(pt));
        Context withoutD(T());
        ASSERT_ZQ(ZQ_S_OK, withoutD.Create(PackBlob(key, 512, 0xFD)));
        Bytes out(64, kCanary);
        uint32_t length = 64;
        EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, T().CryptoAsymDecrypt(withoutD.get(), row.padding, ct.data(), 64, out.data(),
                                                             &length));
        EXPECT_EQ(Bytes(64, kCanary), out);
    }
}

}  // namespace
