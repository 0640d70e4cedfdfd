// DrbgPseudoRng creations racing for their nonce counter: its stream
// depends only on the counter value it took, so every object made by any
// thread must draw a stream of its own, and the counter must have moved by
// exactly the number of creations.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "rng/zq_drbg_pseudo_rng.h"
#include "zq_module_state.h"

namespace {

constexpr size_t kThreads = 8;
constexpr size_t kEach = 24;

TEST(PseudoRngRace, ConcurrentCreationsTakeDistinctCounterValues) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    const uint64_t before = ZQ_drbg_pseudo_rng_count();
    std::vector<std::array<unsigned char, 32>> streams(kThreads * kEach);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (size_t k = 0; k < kEach; ++k) {
                RngInterface rng{};
                auto& out = streams[i * kEach + k];
                if (ZQ_drbg_pseudo_rng_create(&rng) != ZQ_S_OK) {
                    ++failures[i];
                    continue;
                }
                if (rng.PseudoBytes(&rng, out.data(), static_cast<int>(out.size())) != 1) ++failures[i];
                if (rng.Cleanup(&rng) != 1) ++failures[i];
            }
        });
    for (auto& th : threads) th.join();
    for (size_t i = 0; i < kThreads; ++i) EXPECT_EQ(0, failures[i]) << "thread " << i;
    EXPECT_EQ(before + kThreads * kEach, ZQ_drbg_pseudo_rng_count());
    const std::set<std::array<unsigned char, 32>> distinct(streams.begin(), streams.end());
    EXPECT_EQ(streams.size(), distinct.size()) << "two creations shared a counter value";
    EXPECT_EQ(ZQ_S_OK, zq::module::CoreUninitialize());
}

}  // namespace
