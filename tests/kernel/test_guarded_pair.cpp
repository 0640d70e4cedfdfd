// Slots 3 and 4 of the kernel tables: one table-use count for both tables,
// the module's own pair run only when that count leaves and reaches zero,
// also with many threads using both tables at once.
#include <atomic>
#include <thread>
#include <vector>

#include "kernel_client.h"

namespace {

using namespace kerneltest;

class GuardedPair : public KernelClientTest {
protected:
    bool Initialised() {
        uint32_t v = 0;
        return Rc().CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v) == ZQ_S_OK;
    }
};

TEST_F(GuardedPair, CountsAcrossBothTables) {
    EXPECT_FALSE(Initialised());
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoInitialize());
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
    EXPECT_TRUE(Initialised());
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoUninitialize());
    EXPECT_FALSE(Initialised());
    EXPECT_NT(STATUS_BAD_INITIAL_PC, Nt().CryptoUninitialize());
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, Rc().CryptoUninitialize());
    // Initialise through the status table, uninitialise through the other.
    EXPECT_NT(STATUS_SUCCESS, Nt().CryptoInitialize());
    EXPECT_TRUE(Initialised());
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
    EXPECT_FALSE(Initialised());
    // Parameters outlive the count.
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 2));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
    uint32_t v = 0;
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
    EXPECT_EQ(2u, v);
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
}

TEST_F(GuardedPair, ManyThreadsThroughBothTables) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 1500;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                const CryptoExportTable& in = ((i + r) & 1) ? Nt() : Rc();
                const CryptoExportTable& out = ((i + r) & 2) ? Nt() : Rc();
                if (in.CryptoInitialize() != 0) ++failures;
                uint32_t v = 0;
                // While this thread holds a count the module is initialised.
                if (Rc().CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v) != ZQ_S_OK || v != 3) ++failures;
                if (out.CryptoUninitialize() != 0) ++failures;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(0, failures.load());
    // Every count was given back: the module's own count went back to zero
    // with it, which it would not had two first initialises both run.
    EXPECT_FALSE(Initialised());
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, Rc().CryptoUninitialize());
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
    EXPECT_TRUE(Initialised());
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
    EXPECT_FALSE(Initialised());
}

}  // namespace
