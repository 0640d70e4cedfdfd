// Module parameters: selectors, accepted and refused values, read-only flavour.
#include "zq_test_library.h"

namespace {

// The tests rely on starting initialised with the initial values: RSA switch 0 and RNG mode 2.
class Parameters : public zqtest::ModuleTest {};

TEST_F(Parameters, InitialValues) {
    // 99 matches no expected value, so a read that succeeds without writing fails the first
    // comparison.
    uint32_t v = 99;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_ZQ(ZQ_S_OK, T().CryptoGetParameter(ZQ_PARAM_RNG_MODE, &v));
    EXPECT_EQ(v, 2u);
    EXPECT_ZQ(ZQ_S_OK, T().CryptoGetParameter(ZQ_PARAM_FLAVOUR, &v));
    EXPECT_EQ(v, 3u);
}

struct SetCase {
    uint32_t selector, value;
    ZQ_RESULT expected;
};

// The rows run in order on one module, so each starts from the state the last one left. RNG mode
// goes 2, 1, 2, with 3 refused differently from the out-of-range 0 and 4. The flavour refuses even
// 3, the value it already has.
TEST_F(Parameters, SetRules) {
    const SetCase cases[] = {
        {ZQ_PARAM_RNG_MODE, 2, ZQ_S_OK},             // the value it already has
        {ZQ_PARAM_RNG_MODE, 3, ZQ_E_ACCESS_DENIED},
        {ZQ_PARAM_RNG_MODE, 0, ZQ_E_INVALID_ARG},
        {ZQ_PARAM_RNG_MODE, 4, ZQ_E_INVALID_ARG},
        {ZQ_PARAM_RNG_MODE, 1, ZQ_S_OK},
        {ZQ_PARAM_RNG_MODE, 2, ZQ_S_OK},
        {ZQ_PARAM_RSA_ENABLE, 2, ZQ_E_INVALID_ARG},
        {ZQ_PARAM_RSA_ENABLE, 1, ZQ_S_OK},
        {ZQ_PARAM_RSA_ENABLE, 0, ZQ_S_OK},
        {ZQ_PARAM_FLAVOUR, 3, ZQ_E_NOT_SUPPORTED},
        {ZQ_PARAM_FLAVOUR, 0, ZQ_E_NOT_SUPPORTED},
        {7, 0, ZQ_E_NOT_IMPLEMENTED},
        {0, 1, ZQ_E_NOT_IMPLEMENTED},
    };
    for (const SetCase& c : cases)
        EXPECT_ZQ(c.expected, T().CryptoSetParameter(c.selector, c.value))
            << "selector " << c.selector << " value " << c.value;
    uint32_t v = 0;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoGetParameter(ZQ_PARAM_RNG_MODE, &v));
    EXPECT_EQ(v, 2u);
}

TEST_F(Parameters, GetChecksPointerBeforeSelector) {
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoGetParameter(7, nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, nullptr));
    // A marker value: a refused read must leave the caller's variable untouched.
    uint32_t v = 0xDEAD;
    EXPECT_ZQ(ZQ_E_NOT_IMPLEMENTED, T().CryptoGetParameter(7, &v));
    EXPECT_EQ(v, 0xDEADu);
}

// Starting v at 9 means the final 0 must come from the read, showing that the refused 5 was not
// stored.
TEST_F(Parameters, RefusedSetChangesNothing) {
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 5));
    uint32_t v = 9;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoGetParameter(ZQ_PARAM_RSA_ENABLE, &v));
    EXPECT_EQ(v, 0u);
}

}  // namespace
