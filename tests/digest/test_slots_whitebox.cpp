// The digest family's slots reached inside the core: no path allocates (the
// platform layer counts every heap call, OpenSSL's included), and the module
// error state, which only a white-box test can enter (its own process).
#include <gtest/gtest.h>

#include <vector>

#include "digest/zq_digest_slots.h"
#include "digest/zq_hmac.h"
#include "digest/zq_mac_slots.h"
#include "digest/zq_pbkdf2.h"
#include "zq_cpu_features.h"
#include "zq_module_state.h"
#include "zq_test_platform.h"

namespace {

// Calls the digest, MAC and PBKDF2 slots directly and moves the module between its states by hand.
// Tests on the Initialised fixture bring the core up and down around each body; the aliases only
// give them separate suite names. A typical test asks for the size with a null buffer, creates the
// context in its own memory, works with it, and then compares heap counts or raw buffer bytes.
// NotInitialised uses no fixture, because its slots must be called while the core is down.
struct Pair {
    uint32_t family, bits;
};
const Pair kDigests[] = {{2, 160}, {3, 224}, {3, 256}, {3, 384}, {3, 512}, {4, 224}, {4, 256}, {4, 384}, {4, 512}};
// The first five entries of kDigests; the MAC tests leave out family 4.
const Pair kMacs[] = {{2, 160}, {3, 224}, {3, 256}, {3, 384}, {3, 512}};

class Initialised : public ::testing::Test {
protected:
    // The CPU probe runs before the core is initialised. A failed ASSERT here makes gtest skip the
    // test body, so no slot is called on a core that didn't come up.
    void SetUp() override {
        zq::cpu::Probe();
        ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    }
    // Runs even when the body failed, so each test has its own pair of initialise and
    // uninitialise.
    void TearDown() override { zq::module::CoreUninitialize(); }
};

using NoAllocation = Initialised;
using FailedCreate = Initialised;

// A MAC create whose key set-up fails has already written the key block into
// the caller's buffer: it wipes the required length and leaves the bytes
// behind it alone, at an aligned and a misaligned record.
TEST_F(FailedCreate, MacCreateWipesWhatItWrote) {
    const std::vector<uint8_t> key(40, 0x3C);
    for (const Pair& p : kMacs) {
        for (size_t offset : {0u, 1u}) {
            uint32_t size = 0;
            ZqMacContext* ctx = nullptr;
            // With a null buffer the create only reports the required length in size. It has to
            // come before the failure is armed and before buf can be laid out.
            ASSERT_EQ(ZQ_E_BUFFER_TOO_SMALL, CryptoMacCreate(p.family, 0, p.bits, nullptr, 0, nullptr, &size, &ctx));
            // Layout: an optional byte to misalign the record, the record itself, then 16 tail
            // bytes. The 0xA5 fill tells a wiped byte from one never touched.
            std::vector<uint8_t> buf(offset + size + 16, 0xA5);
            uint8_t* at = buf.data() + offset;
            // Armed directly before the create that is meant to fail, since it applies to the next
            // HMAC set-up.
            ZQ_test_fail_next_hmac_init();
            EXPECT_EQ(ZQ_E_CRYPTO_FAILED, CryptoMacCreate(p.family, 0, p.bits, key.data(), 40, at, &size, &ctx));
            for (size_t i = 0; i < size; ++i) ASSERT_EQ(at[i], 0) << p.bits << " offset " << offset << " byte " << i;
            for (size_t i = size; i < size + 16; ++i) ASSERT_EQ(at[i], 0xA5) << p.bits << " byte " << i;
        }
    }
}

TEST_F(NoAllocation, DigestMacAndPbkdf2Paths) {
    const std::vector<uint8_t> data(3000, 0x5C), longKey(300, 0x17);
    for (const Pair& p : kDigests) {
        uint32_t size = 0;
        ZqDigestContext* ctx = nullptr;
        ASSERT_EQ(ZQ_E_BUFFER_TOO_SMALL, CryptoDigestCreate(p.family, p.bits, nullptr, &size, &ctx));
        std::vector<uint8_t> buf(size);
        // Taken after the test's own vectors exist, so that they don't count. Equality at the end
        // means that nothing from create to destroy used the counted heap.
        const size_t before = zqtest::PlatformAllocations();
        ASSERT_EQ(ZQ_S_OK, CryptoDigestCreate(p.family, p.bits, buf.data(), &size, &ctx));
        // 64 bytes hold the largest result, 512 bits.
        uint8_t out[64];
        // The second round shows that a reset context can be used again after its final, also
        // without allocating.
        for (int round = 0; round < 2; ++round) {
            // One byte first, so the next 2999 start in a partly filled block and then run across
            // many whole ones.
            EXPECT_EQ(ZQ_S_OK, CryptoDigestUpdate(ctx, data.data(), 1));
            EXPECT_EQ(ZQ_S_OK, CryptoDigestUpdate(ctx, data.data(), 2999));
            EXPECT_EQ(ZQ_S_OK, CryptoDigestFinal(ctx, out, p.bits / 8));
            EXPECT_EQ(ZQ_S_OK, CryptoDigestReset(ctx));
        }
        EXPECT_EQ(ZQ_S_OK, CryptoDigestDestroy(ctx));
        EXPECT_EQ(before, zqtest::PlatformAllocations()) << p.family << "," << p.bits;
    }
    for (const Pair& p : kMacs) {
        uint32_t size = 0;
        ZqMacContext* ctx = nullptr;
        ASSERT_EQ(ZQ_E_BUFFER_TOO_SMALL, CryptoMacCreate(p.family, 0, p.bits, nullptr, 0, nullptr, &size, &ctx));
        std::vector<uint8_t> buf(size);
        const size_t before = zqtest::PlatformAllocations();
        // 300 bytes exceed the HMAC block of every listed hash, at most 128, so the key has to be
        // hashed down first.
        ASSERT_EQ(ZQ_S_OK, CryptoMacCreate(p.family, 0, p.bits, longKey.data(), 300, buf.data(), &size, &ctx));
        uint8_t out[64];
        EXPECT_EQ(ZQ_S_OK, CryptoMacUpdate(ctx, data.data(), 3000));
        EXPECT_EQ(ZQ_S_OK, CryptoMacFinal(ctx, out, p.bits / 8));
        // Null restarts with the held key; the next call swaps in a 20-byte key. Both forms of
        // re-keying are counted.
        EXPECT_EQ(ZQ_S_OK, CryptoMacInit(ctx, nullptr, 0));
        EXPECT_EQ(ZQ_S_OK, CryptoMacInit(ctx, data.data(), 20));
        EXPECT_EQ(ZQ_S_OK, CryptoMacUpdate(ctx, data.data(), 100));
        EXPECT_EQ(ZQ_S_OK, CryptoMacFinal(ctx, out, p.bits / 8));
        // 150 bytes take several blocks and a short last one for each MAC: eight with 20-byte
        // output, the last giving 10 bytes, and three with 64-byte output, the last giving 22.
        uint8_t derived[150];
        EXPECT_EQ(ZQ_S_OK, CryptoPbkdf2Derive(ctx, longKey.data(), 300, data.data(), 16, 3, derived, 150));
        // A null password of length 0 takes the path that derives with the context's own key.
        EXPECT_EQ(ZQ_S_OK, CryptoPbkdf2Derive(ctx, nullptr, 0, data.data(), 16, 1, derived, 20));
        EXPECT_EQ(ZQ_S_OK, CryptoMacDestroy(ctx));
        EXPECT_EQ(before, zqtest::PlatformAllocations()) << p.family << "," << p.bits;
    }
}

using ErrorState = Initialised;

// Every slot refuses work; destroy still wipes the whole context.
TEST_F(ErrorState, OnlyDestroyWorks) {
    // Both contexts are created and fed before the error state is entered, as a create is refused
    // afterwards.
    uint32_t dsize = 0, msize = 0;
    ZqDigestContext* d = nullptr;
    ZqMacContext* m = nullptr;
    ASSERT_EQ(ZQ_E_BUFFER_TOO_SMALL, CryptoDigestCreate(3, 256, nullptr, &dsize, &d));
    ASSERT_EQ(ZQ_E_BUFFER_TOO_SMALL, CryptoMacCreate(3, 0, 256, nullptr, 0, nullptr, &msize, &m));
    std::vector<uint8_t> dbuf(dsize), mbuf(msize);
    ASSERT_EQ(ZQ_S_OK, CryptoDigestCreate(3, 256, dbuf.data(), &dsize, &d));
    ASSERT_EQ(ZQ_S_OK, CryptoMacCreate(3, 0, 256, "k", 1, mbuf.data(), &msize, &m));
    ASSERT_EQ(ZQ_S_OK, CryptoDigestUpdate(d, "abc", 3));
    ASSERT_EQ(ZQ_S_OK, CryptoMacUpdate(m, "abc", 3));

    zq::module::EnterErrorState();
    uint8_t out[32];
    uint32_t v = 0, size = dsize;
    // The refused creates get their own buffer and handles, so they can't disturb d and m, which
    // are still needed for the destroy.
    std::vector<uint8_t> spare(1024);
    ZqDigestContext* d2 = nullptr;
    ZqMacContext* m2 = nullptr;
    // Taken once both contexts hold data; the refused calls below must leave them byte for byte
    // the same.
    const std::vector<uint8_t> dBefore = dbuf, mBefore = mbuf;
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoDigestCreate(3, 256, spare.data(), &size, &d2));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoDigestReset(d));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoDigestUpdate(d, "abc", 3));
    // Even an update with nothing to do gets the module error, not a success code.
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoDigestUpdate(d, nullptr, 0));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoDigestFinal(d, out, 32));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoDigestGetInfo(d, ZQ_DIGEST_INFO_BITS, &v));
    // size is both input and output of a create, so it is set again for the MAC.
    size = msize;
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoMacCreate(3, 0, 256, nullptr, 0, spare.data(), &size, &m2));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoMacInit(m, nullptr, 0));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoMacUpdate(m, "abc", 3));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoMacFinal(m, out, 32));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoMacGetInfo(m, ZQ_MAC_INFO_BITS, &v));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoPbkdf2Derive(m, "p", 1, "s", 1, 1, out, 32));
    EXPECT_EQ(dBefore, dbuf);
    EXPECT_EQ(mBefore, mbuf);

    EXPECT_EQ(ZQ_S_OK, CryptoDigestDestroy(d));
    EXPECT_EQ(ZQ_S_OK, CryptoMacDestroy(m));
    EXPECT_EQ(std::vector<uint8_t>(dsize, 0), dbuf);
    EXPECT_EQ(std::vector<uint8_t>(msize, 0), mbuf);
    // The wiped memory no longer passes as a context, so a second destroy is an argument error
    // even in this state.
    EXPECT_EQ(ZQ_E_INVALID_ARG, CryptoDigestDestroy(d));
}

// Before initialisation every slot, destroy included, answers so.
TEST(NotInitialised, EverySlot) {
    std::vector<uint8_t> buf(2048);
    uint32_t size = 2048, v;
    // d and m point at zeroed memory, not at created contexts, so the module state has to be
    // answered for before the context is examined.
    ZqDigestContext* d = reinterpret_cast<ZqDigestContext*>(buf.data());
    ZqMacContext* m = reinterpret_cast<ZqMacContext*>(buf.data());
    uint8_t out[32];
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoDigestCreate(3, 256, buf.data(), &size, &d));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoDigestReset(d));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoDigestDestroy(d));
    // A zero-length update is no exception: the state is reported here too.
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoDigestUpdate(d, out, 0));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoDigestFinal(d, out, 32));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoDigestGetInfo(d, 2, &v));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoMacCreate(3, 0, 256, nullptr, 0, buf.data(), &size, &m));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoMacInit(m, nullptr, 0));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoMacDestroy(m));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoMacUpdate(m, out, 0));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoMacFinal(m, out, 32));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoMacGetInfo(m, 1, &v));
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, CryptoPbkdf2Derive(m, "p", 1, "s", 1, 1, out, 32));
}

}  // namespace
