// The processor probe: the capability vector in the layout OpenSSL's
// assembly reads (bit 10 of word 0 marks it filled), every named answer
// against CPUID read here independently, and a second run changing nothing.
#include <cpuid.h>
#include <gtest/gtest.h>

#include "zq_cpu_features.h"
#include "zq_ossl_aesni.h"

namespace {

bool Bits(unsigned word, unsigned bits) { return (word & bits) == bits; }

// XCR0: the system saves the SSE, AVX and AVX-512 (opmask, ZMM) registers.
bool ZmmStateSaved(unsigned leaf1Ecx) {
    if ((leaf1Ecx & (1u << 27)) == 0) return false;  // OSXSAVE
    unsigned lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return Bits(lo, 0xE6u);
}

TEST(Probe, NamedAnswersFollowCpuid) {
    zq::cpu::Probe();
    const unsigned vec[4] = {OPENSSL_ia32cap_P[0], OPENSSL_ia32cap_P[1], OPENSSL_ia32cap_P[2], OPENSSL_ia32cap_P[3]};
    EXPECT_NE(vec[0] & (1u << 10), 0u) << "vector not marked as filled";

    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    // Feature bits the probe passes through unadjusted: FXSR, SSE, SSE2 (EDX);
    // SSE3, PCLMULQDQ, SSSE3, AES (ECX).
    const uint32_t edxMask = (1u << 24) | (1u << 25) | (1u << 26);
    const uint32_t ecxMask = (1u << 0) | (1u << 1) | (1u << 9) | (1u << 25);
    EXPECT_EQ(vec[0] & edxMask, d & edxMask);
    EXPECT_EQ(vec[1] & ecxMask, c & ecxMask);
    EXPECT_EQ(zq::cpu::AesNi(), Bits(c, 1u << 25));
    EXPECT_EQ(zq::cpu::Sse41(), Bits(c, (1u << 9) | (1u << 19)));
    EXPECT_EQ(zq::cpu::Pclmulqdq(), Bits(c, 1u << 1));

    unsigned b7 = 0, c7 = 0;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        unsigned a7, d7;
        __cpuid_count(7, 0, a7, b7, c7, d7);
        // Word 2 is leaf 7 EBX: BMI1, BMI2, ADX and SHA pass through.
        const uint32_t ebxMask = (1u << 3) | (1u << 8) | (1u << 19) | (1u << 29);
        EXPECT_EQ(vec[2] & ebxMask, b7 & ebxMask);
    }
    const bool zmm = ZmmStateSaved(c);
    const unsigned f = 1u << 16, bw = 1u << 30, vl = 1u << 31, vaes = 1u << 9, vpclmul = 1u << 10;
    EXPECT_EQ(zq::cpu::ShaExtensions(), Bits(b7, 1u << 29));
    EXPECT_EQ(zq::cpu::Avx512FVl(), zmm && Bits(b7, f | vl));
    EXPECT_EQ(zq::cpu::Vaes512(), zmm && Bits(b7, f | bw | vl) && Bits(c7, vaes | vpclmul));

    const bool answers[6] = {zq::cpu::AesNi(),     zq::cpu::Sse41(),   zq::cpu::Pclmulqdq(),
                             zq::cpu::Avx512FVl(), zq::cpu::Vaes512(), zq::cpu::ShaExtensions()};
    zq::cpu::Probe();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(OPENSSL_ia32cap_P[i], vec[i]) << "word " << i;
    const bool again[6] = {zq::cpu::AesNi(),     zq::cpu::Sse41(),   zq::cpu::Pclmulqdq(),
                           zq::cpu::Avx512FVl(), zq::cpu::Vaes512(), zq::cpu::ShaExtensions()};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(answers[i], again[i]) << "answer " << i;
}

}  // namespace
