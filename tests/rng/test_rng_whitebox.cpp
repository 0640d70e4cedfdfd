// White-box tests of the generators: the reseed interval reached by setting
// the counter, the error status, no allocation on any generator path, the
// portable against the AES-NI path of CTR_DRBG, and (in a process of its
// own) the failed output test that puts the module into the error state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rng/zq_drbg.h"
#include "rng/zq_rng_slots.h"
#include "symmetric/zq_aes_block.h"
#include "rng/zq_cipher_generate_key.h"
#include "zq_layout.h"
#include "zq_cpu_features.h"
#include "zq_module_state.h"
#include "zq_test_platform.h"

using namespace zq::rng;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Distinct(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
    return b;
}

struct Generator {
    uint32_t type, bits, entropy, nonce;
};
// Normal mode: entropy = minimum + one block.
const Generator kAll[] = {
    {ZQ_RNG_HASH_SHA1, 160, 36, 8},   {ZQ_RNG_HASH_SHA2, 256, 64, 16}, {ZQ_RNG_HASH_SHA2, 512, 96, 16},
    {ZQ_RNG_HMAC_SHA1, 160, 36, 8},   {ZQ_RNG_HMAC_SHA2, 256, 64, 16}, {ZQ_RNG_HMAC_SHA2, 384, 80, 16},
    {ZQ_RNG_CTR_AES, 128, 48, 0},     {ZQ_RNG_CTR_AES, 256, 64, 0},    {ZQ_RNG_CTR_AES_DF, 128, 32, 8},
    {ZQ_RNG_CTR_AES_DF, 256, 48, 16},
};

// An RNG context through the core's slots.
struct Context {
    Bytes buffer;
    ZqRngContext* h = nullptr;
    ZQ_RESULT Create(const Generator& g) {
        const Bytes e = Distinct(g.entropy), n = Distinct(g.nonce, 0x80);
        uint32_t size = 0;
        ZQ_RESULT r = CryptoRngCreate(g.type, g.bits, e.data(), g.entropy, n.data(), g.nonce, nullptr, 0, nullptr,
                                      &size, &h);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
        buffer.assign(size, 0);
        return CryptoRngCreate(g.type, g.bits, e.data(), g.entropy, n.data(), g.nonce, nullptr, 0, buffer.data(),
                               &size, &h);
    }
    Drbg* drbg() { return reinterpret_cast<Drbg*>(buffer.data() + zq::layout::kRngHeadSize); }
};

class RngWhitebox : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize()); }
    void TearDown() override { zq::module::CoreUninitialize(); }
};

TEST_F(RngWhitebox, ReseedInterval) {
    for (const Generator& g : {kAll[1], kAll[4], kAll[9]}) {
        SCOPED_TRACE(g.type);
        Context c;
        ASSERT_EQ(ZQ_S_OK, c.Create(g));
        Drbg* d = c.drbg();
        ASSERT_EQ(1u, d->reseedCounter);
        ASSERT_EQ(1u << 24, d->reseedInterval);
        uint8_t out[20];
        uint32_t remaining = 7;
        // As if 2^24 - 3 generates had run since instantiation.
        d->reseedCounter = (1u << 24) - 2;
        ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, nullptr, 0, sizeof out, out, &remaining));
        EXPECT_EQ(1u, remaining);
        ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, nullptr, 0, sizeof out, out, &remaining));
        EXPECT_EQ(0u, remaining);
        EXPECT_EQ(kDrbgReseedRequired, d->status);
        remaining = 7;
        EXPECT_EQ(ZQ_E_DRBG_RESEED_REQUIRED, CryptoRngGenerate(c.h, nullptr, 0, sizeof out, out, &remaining));
        EXPECT_EQ(7u, remaining);
        uint8_t key[16];
        uint32_t keyLength = sizeof key;
        EXPECT_EQ(ZQ_E_DRBG_RESEED_REQUIRED, CryptoCipherGenerateKey(2, 2, 128, c.h, key, &keyLength));
        uint32_t v = 0;
        ASSERT_EQ(ZQ_S_OK, CryptoRngGetInfo(c.h, ZQ_RNG_INFO_RESEED_COUNTER, &v));
        EXPECT_EQ(1u << 24, v);
        const Bytes e = Distinct(g.entropy, 0x40);
        ASSERT_EQ(ZQ_S_OK, CryptoRngReseed(c.h, e.data(), g.entropy, nullptr, 0));
        ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, nullptr, 0, sizeof out, out, &remaining));
        EXPECT_EQ((1u << 24) - 2, remaining);
        EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
    }
}

TEST_F(RngWhitebox, StatusRules) {
    Context c;
    ASSERT_EQ(ZQ_S_OK, c.Create(kAll[4]));
    const Bytes e = Distinct(64, 0x40), n = Distinct(16, 0x90);
    // A second instantiate on a ready generator.
    EXPECT_EQ(ZQ_E_INVALID_STATE, DrbgInstantiate(c.drbg(), e.data(), 64, n.data(), 16, nullptr, 0));
    EXPECT_EQ(kDrbgReady, c.drbg()->status);
    // The error status: only destroy leads out.
    c.drbg()->status = kDrbgError;
    uint8_t out[8];
    EXPECT_EQ(ZQ_E_INVALID_ARG, CryptoRngReseed(c.h, e.data(), 64, nullptr, 0));
    EXPECT_EQ(ZQ_E_INVALID_STATE, CryptoRngGenerate(c.h, nullptr, 0, sizeof out, out, nullptr));
    EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
}

TEST_F(RngWhitebox, NoAllocation) {
    for (const Generator& g : kAll) {
        SCOPED_TRACE(g.type);
        const size_t before = zqtest::PlatformAllocations();
        Context c;
        ASSERT_EQ(ZQ_S_OK, c.Create(g));
        static uint8_t out[5000];
        const Bytes adin = Distinct(40, 0x11), e = Distinct(g.entropy, 0x40);
        const uint32_t adinLength = g.type == ZQ_RNG_CTR_AES ? 16 : 40;
        ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, nullptr, 0, sizeof out, out, nullptr));
        ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, adin.data(), adinLength, 33, out, nullptr));
        ASSERT_EQ(ZQ_S_OK, CryptoRngReseed(c.h, e.data(), g.entropy, adin.data(), adinLength));
        ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, nullptr, 0, 1, out, nullptr));
        uint8_t key[32];
        uint32_t keyLength = sizeof key;
        ASSERT_EQ(ZQ_S_OK, CryptoCipherGenerateKey(2, 6, 128, c.h, key, &keyLength));
        ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
        EXPECT_EQ(before, zqtest::PlatformAllocations());
    }
}

// The same inputs through the portable AES code and through AES-NI give the
// same output (each schedule is made and used by the one implementation).
TEST_F(RngWhitebox, CtrPortableEqualsAesNi) {
    if (!zq::cpu::AesNi()) GTEST_SKIP() << "no AES-NI on this processor";
    for (const Generator& g : {kAll[6], kAll[7], kAll[8], kAll[9]}) {
        SCOPED_TRACE(g.type);
        Bytes outputs[2];
        for (int portable = 1; portable >= 0; --portable) {
            ZQ_test_force_portable_aes(portable);
            Context c;
            ASSERT_EQ(ZQ_S_OK, c.Create(g));
            const Bytes adin = Distinct(16, 0x21), e = Distinct(g.entropy, 0x40);
            Bytes& o = outputs[portable];
            o.assign(1000 + 17 + 64, 0);
            ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, nullptr, 0, 1000, o.data(), nullptr));
            ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, adin.data(), 16, 17, o.data() + 1000, nullptr));
            ASSERT_EQ(ZQ_S_OK, CryptoRngReseed(c.h, e.data(), g.entropy, adin.data(), 16));
            ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(c.h, nullptr, 0, 64, o.data() + 1017, nullptr));
            ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
        }
        ZQ_test_force_portable_aes(0);
        EXPECT_TRUE(outputs[0] == outputs[1]);
    }
}

// Own process: the module ends in the error state.
TEST(RngErrorState, FailedOutputTest) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    Context hmac, ctr, spare;
    ASSERT_EQ(ZQ_S_OK, hmac.Create(kAll[4]));
    ASSERT_EQ(ZQ_S_OK, ctr.Create(kAll[9]));
    ASSERT_EQ(ZQ_S_OK, spare.Create(kAll[1]));
    uint8_t out[100];
    ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(ctr.h, nullptr, 0, sizeof out, out, nullptr));

    // The run test of CTR_DRBG, each block against the one before: a run of
    // distinct blocks passes, a third block equal to the second fails.
    Drbg probe;
    ASSERT_EQ(ZQ_S_OK, DrbgInit(&probe, kDrbgTypeCtrAes128, 0, nullptr, 0));
    probe.lastBlockValid = 1;
    std::memset(probe.lastBlock, 0x11, 16);
    uint8_t run[48];
    std::memset(run, 0x22, 16);
    std::memset(run + 16, 0x33, 16);
    std::memset(run + 32, 0x44, 16);
    EXPECT_EQ(1, DrbgCheckBlocks(&probe, run, 3));
    EXPECT_EQ(0, std::memcmp(probe.lastBlock, run + 32, 16));
    EXPECT_FALSE(zq::module::IsInErrorState());

    // Through the slot: the next tested block of a generate repeats.
    ZQ_test_drbg_repeat_next_block();
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoRngGenerate(hmac.h, nullptr, 0, sizeof out, out, nullptr));
    EXPECT_EQ(kDrbgError, hmac.drbg()->status);
    EXPECT_TRUE(zq::module::IsInErrorState());

    std::memset(run + 32, 0x33, 16);
    EXPECT_EQ(0, DrbgCheckBlocks(&probe, run, 3));

    // Every slot that checks the error state refuses; the contexts are not even validated.
    const Bytes e = Distinct(64, 0x40), n = Distinct(16);
    uint32_t v = 0, size = 0;
    ZqRngContext* h = nullptr;
    RngLimits l;
    uint8_t key[32];
    uint32_t keyLength = sizeof key;
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoRngGenerate(spare.h, nullptr, 0, 8, out, nullptr));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoRngGenerate(nullptr, nullptr, 0, 8, out, nullptr));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoRngReseed(spare.h, e.data(), 64, nullptr, 0));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoRngGetInfo(spare.h, ZQ_RNG_INFO_STRENGTH, &v));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoRngGetLimits(2, 256, &l));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE,
              CryptoRngCreate(2, 256, e.data(), 64, n.data(), 16, nullptr, 0, nullptr, &size, &h));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoCipherGenerateKey(2, 2, 128, spare.h, key, &keyLength));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoGetParameter(ZQ_PARAM_RNG_MODE, &v));

    // Destroy still works and wipes.
    for (Context* c : {&hmac, &ctr, &spare}) {
        EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c->h));
        EXPECT_EQ(Bytes(c->buffer.size(), 0), c->buffer);
    }
    EXPECT_EQ(ZQ_E_INVALID_ARG, CryptoRngDestroy(spare.h));
    // Initialise fails once the module is no longer initialised.
    EXPECT_EQ(ZQ_S_OK, zq::module::CoreUninitialize());
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, zq::module::CoreInitialize());
}

// A block that fails the output test was computed, never released: neither
// it nor anything computed after it may stay in the caller's output. Its own
// process: the failure puts the module into the error state.
TEST(RngFailedRun, NothingUntestedStaysInTheOutput) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    // Every context first: after the first failure no slot creates one.
    const Generator kCases[] = {kAll[1], kAll[8], kAll[9]};
    Context twins[3], failings[3];
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(ZQ_S_OK, twins[k].Create(kCases[k]));
        ASSERT_EQ(ZQ_S_OK, failings[k].Create(kCases[k]));
    }
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(kCases[k].type);
        Context& twin = twins[k];
        Context& failing = failings[k];
        Bytes expected(96), out(96, 0xAA);
        uint32_t remaining = 0;
        ASSERT_EQ(ZQ_S_OK, DrbgGenerate(twin.drbg(), 0, nullptr, 0, 96, expected.data(), &remaining));
        ZQ_test_drbg_repeat_next_block();
        EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, DrbgGenerate(failing.drbg(), 0, nullptr, 0, 96, out.data(), &remaining));
        const size_t b = failing.drbg()->blockLength;
        for (size_t i = 0; i + b <= out.size(); i += b)
            EXPECT_NE(0, std::memcmp(out.data() + i, expected.data() + i, b)) << "block at " << i << " released";
    }
    // The first failing block of a run, wherever it lies.
    Drbg probe;
    ASSERT_EQ(ZQ_S_OK, DrbgInit(&probe, kDrbgTypeCtrAes128, 0, nullptr, 0));
    std::memset(probe.lastBlock, 0x11, 16);
    uint8_t run[64];
    for (int i = 0; i < 4; ++i) std::memset(run + 16 * i, 0x20 + i, 16);
    std::memset(run + 32, 0x21, 16);
    EXPECT_EQ(2u, DrbgFirstRepeatedBlock(&probe, run, 4));
    std::memset(run, 0x11, 16);
    EXPECT_EQ(0u, DrbgFirstRepeatedBlock(&probe, run, 4));
}

}  // namespace
