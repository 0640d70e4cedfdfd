// Known answers of the NIST CAVP DRBG sets (SP 800-90A, no prediction
// resistance) through the table, with generators created in test mode:
// instantiate, [reseed,] generate, generate, compare the second output. Every
// record of every section the module offers runs (Hash_DRBG and HMAC_DRBG
// with each SHA-1/SHA-2 digest, CTR_DRBG AES-128/256 with and without the
// derivation function). Runs in a process of its own (test mode is a module
// parameter).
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
