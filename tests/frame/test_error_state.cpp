// The module error state, entered directly here (the generators' output test
// is the only caller in the module): the common checks, initialise, and the
// destroy descriptor.
#include <gtest/gtest.h>

#include "zq_guard.h"
#include "zq_module_state.h"

namespace {

TEST(ErrorState, GuardOrderAndInitialise) {
    using namespace zq;
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, SlotGuard(kSlotOperation));
    ASSERT_EQ(ZQ_S_OK, module::CoreInitialize());
    EXPECT_EQ(ZQ_S_OK, SlotGuard(kSlotOperation));
    EXPECT_EQ(ZQ_E_DISABLED, SlotGuard(kSlotRsa));
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    EXPECT_EQ(ZQ_S_OK, SlotGuard(kSlotRsa));

    module::EnterErrorState();
    EXPECT_TRUE(module::IsInErrorState());
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, SlotGuard(kSlotOperation));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, SlotGuard(kSlotRsa));
    EXPECT_EQ(ZQ_S_OK, SlotGuard(kSlotDestroy));
    uint32_t v;
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoSetParameter(ZQ_PARAM_RNG_MODE, 1));
    // Initialise refuses even while initialised; uninitialise still works.
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, module::CoreInitialize());
    EXPECT_EQ(ZQ_S_OK, module::CoreUninitialize());
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, SlotGuard(kSlotDestroy));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, module::CoreInitialize());
    EXPECT_EQ(ZQ_E_NOT_INITIALIZED, module::CoreUninitialize());
}

}  // namespace
