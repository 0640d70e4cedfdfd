// The slot-by-state matrix through the built library (and, built against the
// kernel's support library, through both kernel tables): not initialised,
// initialised and with the RSA switch off, each in a process of its own (the
// error state, which lasts for the process, runs on the test flavour in
// test_slot_matrix_error.cpp).
#include <cstring>
#include <iostream>

#include "slot_matrix.h"
#include "zq_test_library.h"

namespace {

using matrix::State;

class SlotMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(lib_.table(), nullptr);
        t_ = lib_.table();
        ASSERT_ZQ(ZQ_S_OK, t_->CryptoInitialize());
        ASSERT_ZQ(ZQ_S_OK, t_->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    }
    void TearDown() override {
        if (t_ != nullptr) t_->CryptoUninitialize();
    }
    void Run(State s, const matrix::StateControl& control) {
        const matrix::Figures f = matrix::Run(*t_, s, control);
        std::cout << "slot-state cells checked (" << matrix::StateName(s) << "): " << f.cells << " over " << f.slots
                  << " slots\n";
        RecordProperty("cells", static_cast<int>(f.cells));
        // Every filled slot from 5 on ran (the kernel tables have no EC slots).
        unsigned filled = 0;
        for (unsigned k = 5; k <= 62; ++k) filled += SlotFilled(k) ? 1u : 0u;
        EXPECT_EQ(filled, f.slots);
        EXPECT_GE(f.slots, 45u);  // slots 5 to 47, 50 and 51 at least
    }
    bool SlotFilled(unsigned k) const {
        const size_t offset = sizeof(void*) == 8 ? 8u * k : 4u * (k + 1);
        const void* p;
        std::memcpy(&p, reinterpret_cast<const uint8_t*>(t_) + offset, sizeof p);
        return p != nullptr;
    }
    zqtest::LoadedLibrary lib_;
    const CryptoExportTable* t_ = nullptr;
};

TEST_F(SlotMatrix, EveryFilledSlotHasARow) {
    for (unsigned k : matrix::SlotsWithoutRow(*t_)) ADD_FAILURE() << "slot " << k << " is filled but has no row";
}

TEST_F(SlotMatrix, NotInitialised) {
    const CryptoExportTable* t = t_;
    Run(State::NotInitialised, {[t] { ASSERT_ZQ(ZQ_S_OK, t->CryptoUninitialize()); },
                                [t] { ASSERT_ZQ(ZQ_S_OK, t->CryptoInitialize()); }});
}

TEST_F(SlotMatrix, Initialised) { Run(State::Initialised, {[] {}, [] {}}); }

TEST_F(SlotMatrix, RsaSwitchOff) {
    const CryptoExportTable* t = t_;
    Run(State::RsaSwitchOff, {[t] { ASSERT_ZQ(ZQ_S_OK, t->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 0)); },
                              [t] { ASSERT_ZQ(ZQ_S_OK, t->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1)); }});
}

}  // namespace
