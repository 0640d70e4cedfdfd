// The slot-by-state matrix in the error state. The test flavour of the core
// behind the library's own table: a generator's output test is made to fail
// once through its test hook, and the module stays in the error state for
// the rest of the process.
#include <iostream>

#include "rng/zq_drbg.h"
#include "slot_matrix.h"
#include "zq_test_library.h"

namespace {

TEST(SlotMatrixErrorState, EverySlot) {
    const CryptoExportTable* t = CryptoGetExportTable();
    ASSERT_NE(t, nullptr);
    ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize());
    ASSERT_ZQ(ZQ_S_OK, t->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    static uint64_t buffer[512];
    const auto enter = [t] {
        RngLimits l{};
        ASSERT_ZQ(ZQ_S_OK, t->CryptoRngGetLimits(ZQ_RNG_HASH_SHA2, 256, &l));
        std::vector<uint8_t> e(l.minEntropy), n(l.minNonce);
        for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>(i * 13 + 5);
        for (size_t i = 0; i < n.size(); ++i) n[i] = static_cast<uint8_t>(i * 7 + 200);
        uint32_t size = sizeof buffer;
        ZqRngContext* r = nullptr;
        ASSERT_ZQ(ZQ_S_OK, t->CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), l.minEntropy, n.data(), l.minNonce,
                                              nullptr, 0, buffer, &size, &r));
        uint8_t out[64];
        ZQ_test_drbg_repeat_next_block();
        ASSERT_ZQ(ZQ_E_MODULE_ERROR_STATE, t->CryptoRngGenerate(r, nullptr, 0, 64, out, nullptr));
        EXPECT_ZQ(ZQ_S_OK, t->CryptoRngDestroy(r));
    };
    const matrix::Figures f = matrix::Run(*t, matrix::State::ErrorState, {enter, [] {}});
    std::cout << "slot-state cells checked (error state): " << f.cells << " over " << f.slots << " slots\n";
    EXPECT_GE(f.slots, 55u);
    // Initialise refuses while in the error state once no client holds the module.
    EXPECT_ZQ(ZQ_S_OK, t->CryptoUninitialize());
    EXPECT_ZQ(ZQ_E_MODULE_ERROR_STATE, t->CryptoInitialize());
}

}  // namespace
