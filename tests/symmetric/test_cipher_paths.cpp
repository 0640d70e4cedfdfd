// White-box checks through the slots: no cipher path allocates, on either
// AES implementation; and the module error state, in a process of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "symmetric/zq_aes_block.h"
#include "symmetric/zq_cipher_slots.h"
#include "symmetric/zq_cipher_state.h"
#include "zq_module_state.h"
#include "zq_test_platform.h"

namespace {

// Drives the cipher calls in two settings: a healthy module, where a pass from create to destroy
// must leave the platform's allocation count unchanged, and a module in the error state, where the
// calls must be refused. The first test walks kAll once per AES implementation, with the contexts
// in stack buffers. Both tests bring the module up first and take it down last.
struct Descriptor {
    uint32_t mode, bits, keySize;
};
// Mode 6 takes a key twice as long as its bits say: 32 bytes for 128 and 64 for 256. That 64 is
// the largest key here and sets the size of the buffer the key is read back into.
const Descriptor kAll[] = {{1, 128, 16}, {1, 256, 32}, {2, 128, 16}, {2, 256, 32}, {3, 128, 16},
                           {3, 256, 32}, {6, 128, 32}, {6, 256, 64}, {18, 128, 16}, {18, 256, 32}};

TEST(CipherPaths, NoAllocation) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    for (int portable = 0; portable < 2; ++portable) {
        ZQ_test_force_portable_aes(portable);
        for (const Descriptor& d : kAll) {
            SCOPED_TRACE(::testing::Message() << "mode " << d.mode << " bits " << d.bits << " portable " << portable);
            alignas(16) uint8_t a[1024], b[1024], blob[128];
            std::vector<uint8_t> key(d.keySize, 0);
            key[d.keySize - 1] = 0x5A;
            std::vector<uint8_t> in(4096, 0x11), out(4096);
            const uint8_t iv[16] = {1, 2, 3};
            // Read after the vectors are built, so their own heap use is not counted against the
            // cipher calls.
            const size_t before = zqtest::PlatformAllocations();
            uint32_t size = sizeof a;
            ZqCipherContext *x = nullptr, *y = nullptr;
            ASSERT_EQ(ZQ_S_OK, CryptoCipherCreate(2, d.mode, d.bits, key.data(), d.keySize, a, &size, &x));
            uint32_t n = static_cast<uint32_t>(out.size());
            EXPECT_EQ(ZQ_S_OK, CryptoCipherEncrypt(x, in.data(), 4096, iv, d.mode == 1 ? 0 : 16, out.data(), &n));
            n = static_cast<uint32_t>(out.size());
            EXPECT_EQ(ZQ_S_OK, CryptoCipherDecrypt(x, out.data(), 4096, iv, d.mode == 1 ? 0 : 16, in.data(), &n));
            EXPECT_EQ(ZQ_S_OK, CryptoCipherSetKey(x, key.data(), d.keySize));
            uint8_t got[64];
            n = sizeof got;
            EXPECT_EQ(ZQ_S_OK, CryptoCipherGetKey(x, got, &n));
            n = sizeof blob;
            EXPECT_EQ(ZQ_S_OK, CryptoCipherExportState(x, blob, &n));
            size = sizeof b;
            EXPECT_EQ(ZQ_S_OK, CryptoCipherImportState(blob, n, b, &size, &y));
            EXPECT_EQ(ZQ_S_OK, CryptoCipherCompare(x, y));
            uint32_t v;
            EXPECT_EQ(ZQ_S_OK, CryptoCipherGetInfo(x, ZQ_CIPHER_INFO_MODE, &v));
            // Clearing the key waits until export and compare are done, and it makes the destroy
            // of x run on a context without a key.
            EXPECT_EQ(ZQ_S_OK, CryptoCipherClearKey(x));
            EXPECT_EQ(ZQ_S_OK, CryptoCipherDestroy(x));
            EXPECT_EQ(ZQ_S_OK, CryptoCipherDestroy(y));
            EXPECT_EQ(before, zqtest::PlatformAllocations());
        }
    }
    // The last pass leaves the portable code forced, so the switch goes back to 0 for whatever
    // runs next.
    ZQ_test_force_portable_aes(0);
    zq::module::CoreUninitialize();
}

// In the error state only destroy still works, and it zeroes the whole context.
TEST(CipherErrorState, OnlyDestroyWorks) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    alignas(16) uint8_t buffer[600], blob[60];
    // The pattern shows both outcomes: destroyed bytes must lose it, and the byte behind the
    // context must keep it.
    std::memset(buffer, 0xA5, sizeof buffer);
    uint8_t key[16] = {};
    key[15] = 1;
    // Goes in as the 600 bytes on offer and comes back as the context's size, which bounds the
    // zero check at the end.
    uint32_t size = sizeof buffer;
    ZqCipherContext* ctx = nullptr;
    ASSERT_EQ(ZQ_S_OK, CryptoCipherCreate(2, 2, 128, key, 16, buffer, &size, &ctx));
    uint32_t n = sizeof blob;
    // Exported while the module still works, so the later import and description calls get a sound
    // blob and are refused for the state alone.
    ASSERT_EQ(ZQ_S_OK, CryptoCipherExportState(ctx, blob, &n));
    zq::module::EnterErrorState();

    const ZQ_RESULT E = ZQ_E_MODULE_ERROR_STATE;
    uint8_t in[16] = {}, out[16], iv[16] = {};
    uint32_t len = 16, v = 0;
    ZqCipherContext* other = nullptr;
    uint8_t spare[600];
    uint32_t spareSize = sizeof spare;
    EXPECT_EQ(E, CryptoCipherCreate(2, 2, 128, key, 16, spare, &spareSize, &other));
    EXPECT_EQ(E, CryptoCipherEncrypt(ctx, in, 16, iv, 16, out, &len));
    EXPECT_EQ(E, CryptoCipherDecrypt(ctx, in, 16, iv, 16, out, &len));
    EXPECT_EQ(E, CryptoCipherSetKey(ctx, key, 16));
    EXPECT_EQ(E, CryptoCipherClearKey(ctx));
    EXPECT_EQ(E, CryptoCipherGetKey(ctx, out, &len));
    // A context compared with itself would otherwise match, so this result can come only from the
    // module state.
    EXPECT_EQ(E, CryptoCipherCompare(ctx, ctx));
    EXPECT_EQ(E, CryptoCipherGetInfo(ctx, 1, &v));
    EXPECT_EQ(E, CryptoCipherExportState(ctx, blob, &n));
    EXPECT_EQ(E, CryptoCipherImportState(blob, n, spare, &spareSize, &other));
    EXPECT_EQ(E, CryptoCipherGetStateInfo(blob, n, &v, nullptr, nullptr, nullptr));

    EXPECT_EQ(ZQ_S_OK, CryptoCipherDestroy(ctx));
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(0, buffer[i]) << "byte " << i;
    EXPECT_EQ(0xA5, buffer[size]);  // nothing behind the context
    zq::module::CoreUninitialize();
}

}  // namespace
