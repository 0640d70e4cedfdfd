// Known answers of the NIST CAVP DRBG sets (SP 800-90A, no prediction
// resistance) through the table, with generators created in test mode:
// instantiate, [reseed,] generate, generate, compare the second output. Every
// record of every section the module offers runs (Hash_DRBG and HMAC_DRBG
// with each SHA-1/SHA-2 digest, CTR_DRBG AES-128/256 with and without the
// derivation function). Runs in a process of its own (test mode is a module
// parameter).
#include <cstring>
#include <map>

#include "rng_test_util.h"

namespace {

using rngtest::Generator;
using rngtest::RngContext;
using zqtest::Bytes;

class RngVectors : public zqtest::ModuleTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_TEST));
    }
};

// File name: "<mechanism>_DRBG_<no_reseed|reseed>.rsp".
TEST_P(RngVectors, SecondOutputMatches) {
    const std::string file = GetParam();
    const std::string mechanism = file.substr(0, file.find('_'));
    const bool reseed = file.find("_reseed") != std::string::npos && file.find("no_reseed") == std::string::npos;
    std::map<std::string, int> perSection;
    for (const zqtest::RspRecord& r : zqtest::ReadRsp("drbg/" + file)) {
        auto pr = r.section.find("PredictionResistance");
        if (pr != r.section.end() && pr->second != "False") continue;
        const std::string algorithm = rngtest::AlgorithmOf(r);
        Generator g;
        if (!rngtest::FromSection(mechanism, algorithm, &g)) continue;
        SCOPED_TRACE(file + " line " + std::to_string(r.line) + " [" + algorithm + "]");
        const Bytes expected = r.Hex("ReturnedBits");
        RngContext ctx;
        ASSERT_ZQ(ZQ_S_OK, ctx.Create(T(), g.type, g.bits, r.Hex("EntropyInput"),
                                      r.Has("Nonce") ? r.Hex("Nonce") : Bytes(), r.Hex("PersonalizationString")));
        if (reseed) {
            ASSERT_ZQ(ZQ_S_OK, ctx.Reseed(r.Hex("EntropyInputReseed"), r.Hex("AdditionalInputReseed")));
        }
        Bytes first, second;
        const uint32_t n = static_cast<uint32_t>(expected.size());
        ASSERT_ZQ(ZQ_S_OK, ctx.Generate(n, first, r.Hex("AdditionalInput", 0)));
        ASSERT_ZQ(ZQ_S_OK, ctx.Generate(n, second, r.Hex("AdditionalInput", 1)));
        ASSERT_EQ(zqtest::ToHex(expected), zqtest::ToHex(second));
        ++perSection[algorithm];
    }
    // Every offered section of the file was reached (a parser or mapping slip would skip silently).
    const size_t sections = mechanism == "CTR" ? 4 : 5;
    EXPECT_EQ(sections, perSection.size());
}

INSTANTIATE_TEST_SUITE_P(Cavp, RngVectors,
                         ::testing::Values("Hash_DRBG_no_reseed.rsp", "Hash_DRBG_reseed.rsp", "HMAC_DRBG_no_reseed.rsp",
                                           "HMAC_DRBG_reseed.rsp", "CTR_DRBG_no_reseed.rsp", "CTR_DRBG_reseed.rsp"));

}  // namespace

namespace {

using rngtest::RngContext;
using zqtest::Bytes;

class TestModeCodes : public zqtest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_TEST));
    }
};

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 3 + 1);
    return b;
}

TEST_F(TestModeCodes, BoundsWithoutTheTestBlock) {
    constexpr uint32_t M = 0x7FFFFFF0;
    const struct {
        uint32_t type, bits;
        RngLimits expected;
    } limits[] = {{ZQ_RNG_HASH_SHA2, 256, {32, M, 16, M, M, M, 32}},
                  {ZQ_RNG_HMAC_SHA1, 160, {16, M, 8, M, M, M, 20}},
                  {ZQ_RNG_CTR_AES, 128, {32, 32, 0, 0, 32, 32, 16}},
                  {ZQ_RNG_CTR_AES_DF, 256, {32, M, 16, M, M, M, 16}}};
    for (const auto& row : limits) {
        RngLimits l;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGetLimits(row.type, row.bits, &l));
        EXPECT_EQ(0, std::memcmp(&row.expected, &l, sizeof l)) << row.type << "/" << row.bits << ": " << l.minEntropy;
    }
    const Bytes block = Counting(32);
    const struct {
        const char* what;
        uint32_t type, bits;
        Bytes entropy, nonce;
        ZQ_RESULT expected;
    } rows[] = {
        {"CTR-128 no df, 31 bytes", ZQ_RNG_CTR_AES, 128, Counting(31), {}, ZQ_E_DRBG_ENTROPY_TOO_SHORT},
        {"CTR-128 no df, 32 bytes", ZQ_RNG_CTR_AES, 128, Counting(32), {}, ZQ_S_OK},
        {"CTR-128 no df, 33 bytes", ZQ_RNG_CTR_AES, 128, Counting(33), {}, ZQ_E_DRBG_ENTROPY_TOO_LONG},
        {"Hash-256, 32 bytes", ZQ_RNG_HASH_SHA2, 256, Counting(32), Counting(16), ZQ_S_OK},
        {"equal blocks are not tested", ZQ_RNG_HASH_SHA2, 256, Bytes(64, 0x5A), Counting(16), ZQ_S_OK},
    };
    for (const auto& row : rows) {
        RngContext ctx;
        EXPECT_ZQ(row.expected, ctx.Create(T(), row.type, row.bits, row.entropy, row.nonce)) << row.what;
        if (row.expected == ZQ_S_OK) {
            uint32_t v = 0;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoRngGetInfo(ctx.get(), ZQ_RNG_INFO_MIN_ENTROPY, &v));
            EXPECT_EQ(32u, v) << row.what;
        }
    }
}

// The mode is taken at creation: a test-mode context stays one after the
// parameter changes back, and gives what a fresh test-mode context gives.
TEST_F(TestModeCodes, ModeFixedAtCreation) {
    const Bytes entropy = Counting(32), nonce = Counting(16);
    RngContext early, late;
    ASSERT_ZQ(ZQ_S_OK, early.Create(T(), ZQ_RNG_HMAC_SHA2, 256, entropy, nonce));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_NORMAL));
    // Normal mode now wants the extra block.
    RngContext normal;
    EXPECT_ZQ(ZQ_E_DRBG_ENTROPY_TOO_SHORT, normal.Create(T(), ZQ_RNG_HMAC_SHA2, 256, entropy, nonce));
    Bytes a, b;
    ASSERT_ZQ(ZQ_S_OK, early.Generate(40, a));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_TEST));
    ASSERT_ZQ(ZQ_S_OK, late.Create(T(), ZQ_RNG_HMAC_SHA2, 256, entropy, nonce));
    ASSERT_ZQ(ZQ_S_OK, late.Generate(40, b));
    EXPECT_EQ(zqtest::ToHex(b), zqtest::ToHex(a));
}

}  // namespace
