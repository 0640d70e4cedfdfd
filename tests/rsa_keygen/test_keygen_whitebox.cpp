// Slot 39 inside the core: every heap block released on success and on
// failure, none released still holding a piece of the secret key; the
// reporting after a failed generation (generator exhausted, generator
// broken, context gone) and, in a process of its own, the module error state
// entered during a generation.
#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <string>

#include "rsa/zq_asym_generate_key.h"
#include "tracking_platform.h"
#include "whitebox_util.h"
#include "zq_platform.h"

namespace {

using keygentest::Bytes;
using keygentest::Context;

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Components of a blob, in order, as big-endian bytes.
std::vector<Bytes> Components(const Bytes& blob) {
    std::vector<Bytes> c;
    size_t at = 56;
    for (int i = 0; i < 8; ++i) {
        const uint32_t len = U32(blob.data() + 24 + 4 * i);
        c.emplace_back(blob.begin() + static_cast<long>(at), blob.begin() + static_cast<long>(at + len));
        at += len;
    }
    return c;
}

// Released blocks that still hold 12 consecutive bytes of a secret component,
// in either byte order (big numbers keep their words little-endian, the draw
// buffers are big-endian).
std::vector<std::string> Lingering(const std::vector<Bytes>& released, const std::vector<Bytes>& components) {
    static const char* const kNames[8] = {"e", "d", "n", "p", "q", "d mod (p-1)", "d mod (q-1)", "q^-1 mod p"};
    std::vector<std::string> found;
    for (int i : {1, 3, 4, 5, 6, 7}) {
        const Bytes& be = components[static_cast<size_t>(i)];
        Bytes le = be;
        std::reverse(le.begin(), le.end());
        for (const Bytes* form : {&be, static_cast<const Bytes*>(&le)}) {
            for (size_t o = 0; o + 12 <= form->size(); o += 4) {
                const auto from = form->begin() + static_cast<long>(o);
                for (const Bytes& block : released) {
                    if (std::search(block.begin(), block.end(), from, from + 12) != block.end()) {
                        found.push_back(std::string(kNames[i]) + " in a released block of " +
                                        std::to_string(block.size()) + " bytes");
                    }
                }
            }
        }
    }
    return found;
}

class KeygenWhitebox : public keygentest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
        ASSERT_EQ(ZQ_S_OK, ctx_.Create(3));
    }
    void TearDown() override {
        CryptoRngDestroy(ctx_.h);
        CoreTest::TearDown();
    }
    ZQ_RESULT Generate(uint32_t bits, Bytes* blob) {
        blob->assign(600, 0xEE);
        uint32_t size = 600;
        const ZQ_RESULT r = CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, 65537, ctx_.h, blob->data(), &size);
        if (r == ZQ_S_OK) blob->resize(size);
        return r;
    }
    Context ctx_;
};

TEST_F(KeygenWhitebox, NoLeakAndNoSecretLeftInReleasedBlocks) {
    Bytes blob;
    // Once for what the library sets up on first use.
    ASSERT_EQ(ZQ_S_OK, Generate(512, &blob));
    for (uint32_t bits : {512u, 2048u, 300u}) {
        SCOPED_TRACE(bits);
        const long live = keygentest::LiveBlocks();
        keygentest::StartCapture();
        const ZQ_RESULT r = Generate(bits, &blob);
        const std::vector<Bytes> released = keygentest::StopCapture();
        ASSERT_EQ(ZQ_S_OK, r);
        EXPECT_EQ(live, keygentest::LiveBlocks()) << "blocks not released";
        EXPECT_GT(released.size(), 10u) << "the generation works on the heap";
        const std::vector<Bytes> components = Components(blob);
        for (const std::string& f : Lingering(released, components)) ADD_FAILURE() << f;

        // The search finds a block that is released unwiped (straight to the
        // platform: the module wipes every block the library gives back).
        keygentest::StartCapture();
        void* leak = ZQ_platform_alloc(components[3].size());
        std::memcpy(leak, components[3].data(), components[3].size());
        ZQ_platform_free(leak);
        EXPECT_FALSE(Lingering(keygentest::StopCapture(), components).empty());
    }
}

// Failed generations: how the slot tells why, and nothing left on the heap.
TEST_F(KeygenWhitebox, FailureReporting) {
    Bytes blob;
    ASSERT_EQ(ZQ_S_OK, Generate(256, &blob));
    const uint32_t interval = ctx_.drbg()->reseedInterval;
    const struct {
        const char* what;
        uint32_t counter;  // 0: leave it
        int32_t status;    // -1: leave it
        ZQ_RESULT expected;
    } rows[] = {
        {"one generate short of the reseed interval", interval - 1, -1, ZQ_E_DRBG_RESEED_REQUIRED},
        {"interval reached part way", interval - 60, -1, ZQ_E_DRBG_RESEED_REQUIRED},
        {"reseed already required", interval, zq::rng::kDrbgReseedRequired, ZQ_E_DRBG_RESEED_REQUIRED},
        {"generator in its error status", 0, zq::rng::kDrbgError, ZQ_E_CRYPTO_FAILED},
    };
    for (const auto& row : rows) {
        Context c;
        ASSERT_EQ(ZQ_S_OK, c.Create(9));
        if (row.counter != 0) c.drbg()->reseedCounter = row.counter;
        if (row.status >= 0) c.drbg()->status = row.status;
        const long live = keygentest::LiveBlocks();
        Bytes out(600, 0xEE);
        uint32_t size = 600;
        EXPECT_EQ(row.expected, CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, c.h, out.data(), &size)) << row.what;
        EXPECT_EQ(600u, size) << row.what;
        EXPECT_EQ(Bytes(600, 0xEE), out) << row.what << ": nothing written";
        EXPECT_EQ(live, keygentest::LiveBlocks()) << row.what << ": blocks not released";
        if (row.expected == ZQ_E_DRBG_RESEED_REQUIRED) {
            // A reseed makes the same context usable for a generation again.
            const Bytes e = keygentest::Distinct(64, 0x33);
            ASSERT_EQ(ZQ_S_OK, CryptoRngReseed(c.h, e.data(), 64, nullptr, 0));
            EXPECT_EQ(ZQ_S_OK, CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, c.h, out.data(), &size)) << row.what;
        }
        EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
    }
    // A context that is gone: the generator cannot be asked afterwards.
    Context gone;
    ASSERT_EQ(ZQ_S_OK, gone.Create(10));
    ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(gone.h));
    uint32_t size = 600;
    EXPECT_EQ(ZQ_E_UNEXPECTED, CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, gone.h, blob.data(), &size));
}

// Each allocation of a generation made to fail in turn: a clear code,
// nothing written, every block released. A fresh context of one seed each
// time, so the generation takes the same road up to the failing allocation.
TEST_F(KeygenWhitebox, EveryAllocationFailing) {
    // The error queue of this thread exists before counting starts.
    ERR_raise(ERR_LIB_USER, 1);
    ERR_clear_error();
    for (uint32_t bits : {128u, 512u}) {
        SCOPED_TRACE(bits);
        long total = 0;
        Bytes reference(600);
        {
            Context c;
            ASSERT_EQ(ZQ_S_OK, c.Create(21));
            uint32_t size = 600;
            const long before = keygentest::Allocations();
            ASSERT_EQ(ZQ_S_OK, CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, 65537, c.h, reference.data(), &size));
            total = keygentest::Allocations() - before;
            reference.resize(size);
            ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
        }
        ASSERT_GT(total, 10);
        // Every allocation at 128 bits; a spread of them at 512.
        const long step = bits == 128 ? 1 : std::max(1L, total / 150);
        int outOfMemory = 0, failures = 0;
        for (long n = 1; n <= total; n += step) {
            Context c;
            ASSERT_EQ(ZQ_S_OK, c.Create(21));
            Bytes out(600, 0xEE);
            uint32_t size = 600;
            const long live = keygentest::LiveBlocks();
            keygentest::FailAllocation(n);
            const ZQ_RESULT r = CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, 65537, c.h, out.data(), &size);
            keygentest::FailAllocation(0);
            if (r == ZQ_S_OK) {
                // The library got over this one (a cache it does without): the same key.
                out.resize(size);
                EXPECT_EQ(reference, out) << "allocation " << n;
            } else {
                EXPECT_TRUE(r == ZQ_E_OUT_OF_MEMORY || r == ZQ_E_CRYPTO_FAILED) << "allocation " << n << ": " << r;
                EXPECT_EQ(Bytes(600, 0xEE), out) << "allocation " << n;
                EXPECT_EQ(600u, size) << "allocation " << n;
                ++failures;
            }
            outOfMemory += r == ZQ_E_OUT_OF_MEMORY;
            EXPECT_EQ(live, keygentest::LiveBlocks()) << "allocation " << n << ": blocks not released";
            EXPECT_EQ(0u, ERR_peek_error()) << "allocation " << n << ": error queue left behind";
            ASSERT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
        }
        // The working key and e come first; most allocations are not optional.
        EXPECT_GE(outOfMemory, 1);
        EXPECT_GT(failures, static_cast<int>(total / step) / 2);
    }
}

// Own process: the generator's output test fails during the generation and
// puts the module into the error state.
TEST(KeygenErrorState, FailedOutputTestDuringGeneration) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    Context c;
    ASSERT_EQ(ZQ_S_OK, c.Create(11));
    Bytes out(600, 0xEE);
    uint32_t size = 600;
    ASSERT_EQ(ZQ_S_OK, CryptoAsymGenerateKey(ZQ_ALG_RSA, 256, 65537, c.h, out.data(), &size));
    std::fill(out.begin(), out.end(), 0xEE);
    size = 600;
    const long live = keygentest::LiveBlocks();
    ZQ_test_drbg_repeat_next_block();
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, c.h, out.data(), &size));
    EXPECT_TRUE(zq::module::IsInErrorState());
    EXPECT_EQ(Bytes(600, 0xEE), out);
    EXPECT_EQ(live, keygentest::LiveBlocks());
    // From now on the slot refuses before looking at anything else.
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoAsymGenerateKey(2, 512, 65537, nullptr, nullptr, nullptr));
    EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(c.h));
    zq::module::CoreUninitialize();
}

}  // namespace
