// The kernel allocator behind the core's platform seam, over the simulated
// pool: pool type and tag by parameter 1 and the NX flag, the zero flag on
// every request, zero contents whether or not the pool clears blocks, the
// release by the block's own tag, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zq_kernel_pool.h"
#include "zq_module_state.h"
#include "zq_platform.h"
#include "zqkernel_host.h"

namespace {

using zq::kernel::SetPoolProbes;

// The first call, with no buffer, gives the number of requests to make room for; the second copies
// them and the vector is cut to what was copied. The result is a snapshot, so later releases do
// not show in it.
std::vector<ZqkPoolRequest> History() {
    std::vector<ZqkPoolRequest> h(zqk_pool_history(nullptr, 0));
    h.resize(zqk_pool_history(h.data(), h.size()));
    return h;
}

// Each test starts on a reset pool with parameter 1 at 0 and has to release every block it takes,
// because TearDown checks the fault counters and the live count.
class PoolAllocator : public ::testing::Test {
protected:
    // Runs once, before the first SetUp, so the core stays initialised across the tests while the
    // pool and the parameter are set afresh for each.
    static void SetUpTestSuite() { ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize()); }
    void SetUp() override {
        zqk_reset();
        ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 0));
    }
    void TearDown() override {
        ZqkPoolFaults f{};
        zqk_pool_faults(&f);
        EXPECT_EQ(0u, f.wrongTag);
        EXPECT_EQ(0u, f.doubleRelease);
        EXPECT_EQ(0u, f.unknownRelease);
        EXPECT_EQ(0u, f.badType);
        EXPECT_EQ(0u, zqk_pool_live(0, ZQK_ANY_TYPE));
        // The probe results outlive a test, so they are put back here for the next one.
        SetPoolProbes(false, false);
    }
};

TEST_F(PoolAllocator, TypeAndTagFollowParameterAndNxFlag) {
    // 0x400 is POOL_ZERO_ALLOCATION, present in every row. Added to it are 0 for NonPagedPool,
    // 0x200 for NonPagedPoolNx or 1 for PagedPool. Parameter value 1 gives 0x401 with or without
    // NX, as the flag matters for non-paged memory only.
    const struct {
        uint32_t rsa;
        bool nx;
        uint32_t type;
        const char* tag;
    } rows[] = {
        {0, false, 0x400, "ZQNP"}, {0, true, 0x600, "ZQNP"}, {1, false, 0x401, "ZQPP"},
        {1, true, 0x401, "ZQPP"},  {2, false, 0x400, "ZQNP"}, {2, true, 0x600, "ZQNP"},
    };
    for (const auto& r : rows) {
        zqk_pool_clear_history();
        SetPoolProbes(r.nx, true);
        ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, r.rsa));
        void* p = ZQ_platform_alloc(100);
        ASSERT_NE(nullptr, p);
        const auto h = History();
        ASSERT_EQ(1u, h.size());
        EXPECT_EQ(r.type, h[0].type) << r.rsa << (r.nx ? " nx" : "");
        EXPECT_EQ(zqk_tag(r.tag), h[0].tag) << r.rsa;
        // The allocator may ask the pool for more than the caller wanted, so only a lower bound is
        // checked.
        EXPECT_GE(h[0].size, 100u);
        EXPECT_EQ(1u, zqk_pool_live(zqk_tag(r.tag), r.type));
        ZQ_platform_free(p);
        // The history is read again because h was copied before the release; the tag used for the
        // release is recorded in the request's own entry.
        EXPECT_EQ(zqk_tag(r.tag), History()[0].releasedTag);
    }
}

TEST_F(PoolAllocator, EveryBlockReadsAsZeros) {
    // Whether the pool clears blocks, and whether the driver was told so.
    const struct {
        int poolClears;
        bool reported;
    } rows[] = {{0, false}, {1, true}, {1, false}};
    // The three rounds are a pool that does not clear, one that clears with the driver told so,
    // and one that clears without the driver knowing. The caller must see zeros in all of them.
    for (const auto& r : rows) {
        zqk_reset();
        zqk_set_pool_zeroing(r.poolClears);
        SetPoolProbes(true, r.reported);
        std::vector<void*> blocks;
        for (size_t n : {1u, 7u, 16u, 100u, 4096u, 70000u}) {
            auto* p = static_cast<uint8_t*>(ZQ_platform_alloc(n));
            ASSERT_NE(nullptr, p);
            size_t nonZero = 0;
            for (size_t i = 0; i < n; ++i) nonZero += p[i] != 0;
            EXPECT_EQ(0u, nonZero) << n << " bytes, pool clears " << r.poolClears;
            std::memset(p, 0xEE, n);  // dirty it for the next round
            blocks.push_back(p);
        }
        // The pool's own record of whether it cleared the block. In the first round it is 0, so
        // the zeros counted above came from the allocator.
        for (const ZqkPoolRequest& q : History()) EXPECT_EQ(static_cast<uint32_t>(r.poolClears), q.zeroed);
        for (void* p : blocks) ZQ_platform_free(p);
    }
}

TEST_F(PoolAllocator, ReleaseUsesTheBlocksOwnTag) {
    SetPoolProbes(true, true);
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    void* paged = ZQ_platform_alloc(64);
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 2));
    void* nonPaged = ZQ_platform_alloc(64);
    // The parameter now names the other pool than the one nonPaged came from, and the same is done
    // for paged below. A release that went by the current parameter would use the wrong tag both
    // times.
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    ZQ_platform_free(nonPaged);
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 0));
    ZQ_platform_free(paged);
    const auto h = History();
    ASSERT_EQ(2u, h.size());
    // Entries stand in the order of the requests, not of the releases: paged was requested first
    // and released last.
    EXPECT_EQ(zqk_tag("ZQPP"), h[0].releasedTag);
    EXPECT_EQ(zqk_tag("ZQNP"), h[1].releasedTag);
}

TEST_F(PoolAllocator, ReallocationMovesContentsUnderTheCurrentParameter) {
    SetPoolProbes(true, false);
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    auto* p = static_cast<uint8_t*>(ZQ_platform_alloc(32));
    ASSERT_NE(nullptr, p);
    for (int i = 0; i < 32; ++i) p[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 2));
    auto* q = static_cast<uint8_t*>(ZQ_platform_realloc(p, 100));
    ASSERT_NE(nullptr, q);
    // The 32 old bytes, 1 to 32, come across, and the 68 bytes gained by growing to 100 read as
    // zeros.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(i + 1, q[i]);
    for (int i = 32; i < 100; ++i) EXPECT_EQ(0, q[i]);
    // One live block of the new kind and none of the old: the move released the paged block.
    EXPECT_EQ(1u, zqk_pool_live(zqk_tag("ZQNP"), 0x600));
    EXPECT_EQ(0u, zqk_pool_live(zqk_tag("ZQPP"), ZQK_ANY_TYPE));
    // Refused: the old block stays as it was.
    zqk_pool_fail(0, 1);
    EXPECT_EQ(nullptr, ZQ_platform_realloc(q, 200));
    for (int i = 0; i < 32; ++i) EXPECT_EQ(i + 1, q[i]);
    auto* r = static_cast<uint8_t*>(ZQ_platform_realloc(q, 8));
    ASSERT_NE(nullptr, r);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(i + 1, r[i]);
    // A new size of 0 releases the block and gives null; were it kept, the live count in TearDown
    // would not be 0.
    EXPECT_EQ(nullptr, ZQ_platform_realloc(r, 0));
    EXPECT_EQ(nullptr, ZQ_platform_realloc(nullptr, 0));
}

TEST_F(PoolAllocator, RefusalsGiveNull) {
    EXPECT_EQ(nullptr, ZQ_platform_alloc(0));
    EXPECT_EQ(0u, History().size());  // no pool call for nothing
    // Counts the pool's signed 32-bit request cannot hold are not asked for.
    EXPECT_EQ(nullptr, ZQ_platform_alloc(0x80000000u));
    // The largest size_t, to which adding even one byte would wrap round to a small number.
    EXPECT_EQ(nullptr, ZQ_platform_alloc(static_cast<size_t>(-1)));
    EXPECT_EQ(0u, History().size());
    zqk_pool_fail(0, 1);
    EXPECT_EQ(nullptr, ZQ_platform_alloc(10));
    // The refused request is in the history, so this null came from the pool, unlike those above,
    // which never reached it.
    EXPECT_EQ(1u, History().size());
    ZQ_platform_free(nullptr);
}

}  // namespace
