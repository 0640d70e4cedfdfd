// Key generation through the table: argument codes, the scalar against an
// independent model of bn_rand_range on a twin generator's output (test
// mode), and ECDH between generated keys against the system OpenSSL.
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <memory>

#include "../rng/rng_test_util.h"
#include "ec_client.h"

namespace {

using ectest::Bytes;
using ectest::Curve;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Bytes Seed(size_t n, uint8_t s) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(s + 13 * i);
    return b;
}

class EcGenerate : public zqtest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_ZQ(ZQ_S_OK, rng_.Create(T(), ZQ_RNG_HASH_SHA2, 256, Seed(64, 1), Seed(16, 0x70)));
    }
    ZqEcParams* Params(uint32_t curve) {
        uint32_t size = sizeof params_;
        ZqEcParams* p = nullptr;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoEcParamsCreate(ZQ_ALG_EC, curve, params_, &size, &p));
        return p;
    }
    rngtest::RngContext rng_;
    uint8_t params_[8];
};

TEST_F(EcGenerate, Arguments) {
    ZqEcParams* p = Params(ZQ_EC_CURVE_SECP224K1);
    const uint32_t objectSize = sizeof(void*) == 8 ? 16 : 12;
    uint8_t buffer[24];
    uint32_t size = 0;
    ZqEcKey* k = nullptr;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcGenerateKey(p, rng_.get(), nullptr, &size, &k));
    EXPECT_EQ(objectSize, size);
    size = objectSize - 1;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoEcGenerateKey(p, rng_.get(), buffer, &size, &k));
    EXPECT_EQ(objectSize, size);
    size = sizeof buffer;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGenerateKey(p, nullptr, buffer, &size, &k));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGenerateKey(p, rng_.get(), buffer, &size, nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGenerateKey(nullptr, rng_.get(), buffer, &size, &k));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGenerateKey(p, rng_.get(), buffer, nullptr, &k));
    uint8_t bad[8] = {2, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGenerateKey(reinterpret_cast<ZqEcParams*>(bad), rng_.get(), buffer, &size, &k));
    bad[0] = 1;
    bad[4] = 4;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoEcGenerateKey(reinterpret_cast<ZqEcParams*>(bad), rng_.get(), buffer, &size, &k));
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_ZQ(ZQ_S_OK, T().CryptoEcGenerateKey(p, rng_.get(), buffer, &size, &k));
    EXPECT_EQ(objectSize, size);
    EXPECT_EQ("0100000002000000", zqtest::ToHex(buffer, 8));
    EXPECT_EQ(0xEE, buffer[objectSize]) << "written beyond the object";
    // The parameters object is a plain value: destroyed at once, the key lives on.
    EXPECT_ZQ(ZQ_S_OK, T().CryptoEcParamsDestroy(p));
    uint32_t bits = 0;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoEcGetInfo(reinterpret_cast<ZqEcKey*>(buffer), ZQ_EC_INFO_FIELD_BITS, &bits));
    EXPECT_EQ(224u, bits);
    EXPECT_ZQ(ZQ_S_OK, T().CryptoEcKeyDestroy(k));
}

// Two generated keys agree with each other, compressed or uncompressed, and
// with the system OpenSSL holding the same scalars.
TEST_F(EcGenerate, GeneratedKeysAgree) {
    for (const Curve& c : ectest::Curves()) {
        SCOPED_TRACE(c.name);
        ectest::Key a(T()), b(T());
        ASSERT_ZQ(ZQ_S_OK, a.Generate(Params(c.id), rng_.get()));
        ASSERT_ZQ(ZQ_S_OK, b.Generate(Params(c.id), rng_.get()));
        Bytes pa, pb, da, db;
        ASSERT_ZQ(ZQ_S_OK, a.Public(pa));
        ASSERT_ZQ(ZQ_S_OK, b.Public(pb));
        ASSERT_ZQ(ZQ_S_OK, a.Private(da));
        ASSERT_ZQ(ZQ_S_OK, b.Private(db));
        EXPECT_EQ(c.publicLength, pa.size());
        EXPECT_LE(da.size(), c.id == ZQ_EC_CURVE_SECP224K1 ? 29u : c.fieldBytes);
        EXPECT_NE(zqtest::ToHex(da), zqtest::ToHex(db));
        Pkey oa(ectest::OracleKey(c.nid, da)), ob(ectest::OracleKey(c.nid, db));
        ASSERT_TRUE(oa && ob);
        EXPECT_EQ(zqtest::ToHex(pa), zqtest::ToHex(ectest::OraclePoint(oa.get(), true)));
        const Bytes expected = ectest::OracleDerive(oa.get(), ob.get());
        for (bool compressed : {true, false}) {
            Bytes sab, sba;
            ASSERT_ZQ(ZQ_S_OK, a.Derive(compressed ? pb : ectest::OraclePoint(ob.get(), false), sab));
            ASSERT_ZQ(ZQ_S_OK, b.Derive(compressed ? pa : ectest::OraclePoint(oa.get(), false), sba));
            EXPECT_EQ(zqtest::ToHex(expected), zqtest::ToHex(sab));
            EXPECT_EQ(zqtest::ToHex(expected), zqtest::ToHex(sba));
        }
        // A generated key saved and loaded is the same key.
        Bytes blob, again;
        ASSERT_ZQ(ZQ_S_OK, a.Export(ZQ_KEY_EXPORT_FULL, blob));
        EXPECT_EQ(64u + pa.size() + da.size(), blob.size());
        ectest::Key loaded(T());
        ASSERT_ZQ(ZQ_S_OK, loaded.Import(blob));
        ASSERT_ZQ(ZQ_S_OK, loaded.Export(ZQ_KEY_EXPORT_FULL, again));
        EXPECT_EQ(zqtest::ToHex(blob), zqtest::ToHex(again));
    }
}

// bn_rand_range as described for the big-number layer, written here from
// that description: n = bits of r; when bits n-2 and n-3 of r are clear,
// draws of n + 1 bits less r at most twice, else draws of n bits; the first
// result below r wins, at most 100 draws. Each draw is one generate of
// ceil(bits / 8) bytes, read big-endian with the bits above the top cleared.
Bytes ModelScalar(rngtest::RngContext& twin, const BIGNUM* r) {
    const int n = BN_num_bits(r);
    const bool wide = !BN_is_bit_set(r, n - 2) && !BN_is_bit_set(r, n - 3);
    const int bits = wide ? n + 1 : n;
    BIGNUM* x = BN_new();
    Bytes out;
    for (;;) {  // the key generation draws again while the scalar is zero
        bool found = false;
        for (int draw = 0; draw < 100 && !found; ++draw) {
            Bytes bytes;
            EXPECT_ZQ(ZQ_S_OK, twin.Generate(static_cast<uint32_t>((bits + 7) / 8), bytes));
            const int extra = 8 * static_cast<int>(bytes.size()) - bits;
            bytes[0] = static_cast<uint8_t>(bytes[0] & (0xFF >> extra));
            BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), x);
            for (int i = 0; wide && i < 2 && BN_cmp(x, r) >= 0; ++i) BN_sub(x, x, r);
            found = BN_cmp(x, r) < 0;
        }
        EXPECT_TRUE(found);
        if (!found || !BN_is_zero(x)) break;
    }
    out.resize(static_cast<size_t>(BN_num_bytes(x)));
    BN_bn2bin(x, out.data());
    BN_free(x);
    return out;
}

// Test mode (its own process): generators give the plain SP 800-90A stream.
class EcGenerateTestMode : public EcGenerate {
protected:
    void SetUp() override {
        zqtest::ModuleTest::SetUp();
        ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_TEST));
        ASSERT_ZQ(ZQ_S_OK, rng_.Create(T(), ZQ_RNG_HASH_SHA2, 256, Seed(32, 5), Seed(16, 0x70)));
        ASSERT_ZQ(ZQ_S_OK, twin_.Create(T(), ZQ_RNG_HASH_SHA2, 256, Seed(32, 5), Seed(16, 0x70)));
    }
    rngtest::RngContext twin_;
};

TEST_F(EcGenerateTestMode, ScalarIsTheModelsOnTheReplayedStream) {
    for (const Curve& c : ectest::Curves()) {
        EC_GROUP* g = EC_GROUP_new_by_curve_name(c.nid);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(std::string(c.name) + " key " + std::to_string(i));
            ectest::Key key(T());
            ASSERT_ZQ(ZQ_S_OK, key.Generate(Params(c.id), rng_.get()));
            const Bytes expected = ModelScalar(twin_, EC_GROUP_get0_order(g));
            Bytes d, pub;
            ASSERT_ZQ(ZQ_S_OK, key.Private(d));
            ASSERT_ZQ(ZQ_S_OK, key.Public(pub));
            EXPECT_EQ(zqtest::ToHex(expected), zqtest::ToHex(d));
            Pkey oracle(ectest::OracleKey(c.nid, expected));
            ASSERT_TRUE(oracle);
            EXPECT_EQ(zqtest::ToHex(ectest::OraclePoint(oracle.get(), true)), zqtest::ToHex(pub));
        }
        // Both generators were drawn alike: the next outputs agree.
        Bytes x, y;
        ASSERT_ZQ(ZQ_S_OK, rng_.Generate(16, x));
        ASSERT_ZQ(ZQ_S_OK, twin_.Generate(16, y));
        EXPECT_EQ(zqtest::ToHex(y), zqtest::ToHex(x));
        EC_GROUP_free(g);
    }
}

}  // namespace
