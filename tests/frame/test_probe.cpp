// The processor probe: the capability vector in the layout OpenSSL's
// assembly reads (bit 10 of word 0 marks it filled), the AES-NI flag taken
// from CPUID leaf 1 ECX bit 25, and a second run changing nothing.
#include <cpuid.h>
#include <gtest/gtest.h>

#include "zq_module_state.h"

namespace {

TEST(Probe, CapabilityVectorFollowsCpuid) {
    zq::module::RunProcessorProbe();
    uint32_t vec[3];
    zq::module::CapabilityVector(vec);
    EXPECT_NE(vec[0] & (1u << 10), 0u) << "vector not marked as filled";

    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    // Feature bits the probe passes through unadjusted: FXSR, SSE, SSE2 (EDX);
    // SSE3, PCLMULQDQ, SSSE3, AES (ECX).
    const uint32_t edxMask = (1u << 24) | (1u << 25) | (1u << 26);
    const uint32_t ecxMask = (1u << 0) | (1u << 1) | (1u << 9) | (1u << 25);
    EXPECT_EQ(vec[0] & edxMask, d & edxMask);
    EXPECT_EQ(vec[1] & ecxMask, c & ecxMask);
    EXPECT_EQ(zq::module::AesNiAvailable(), ((c >> 25) & 1u) != 0);
    EXPECT_EQ(zq::module::AesNiAvailable(), ((vec[1] >> 25) & 1u) != 0);

    // Word 2 is CPUID leaf 7 EBX: BMI1, BMI2, ADX and SHA pass through.
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        const uint32_t ebxMask = (1u << 3) | (1u << 8) | (1u << 19) | (1u << 29);
        EXPECT_EQ(vec[2] & ebxMask, b & ebxMask);
    }

    zq::module::RunProcessorProbe();
    uint32_t again[3];
    zq::module::CapabilityVector(again);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(again[i], vec[i]) << "word " << i;
}

}  // namespace
