// The processor probe. OpenSSL's probe writes the extended words (CPUID leaf 7
// EBX and ECX) into the vector itself and returns the two leaf-1 words; it
// clears the AVX and AVX-512 bits when the system does not save their
// registers. Bit 10 of word 0 marks the vector as filled, as OpenSSL's
// assembly expects.
#include "zq_cpu_features.h"

#include "zq_ossl_aesni.h"

namespace zq {
namespace cpu {

namespace detail {
std::atomic<uint32_t> g_features{0};
}  // namespace detail

namespace {

std::atomic<uint32_t> g_probeDone{0};

// Word 1: CPUID leaf 1 ECX.
constexpr uint32_t kEcxPclmulqdq = 1u << 1, kEcxSsse3 = 1u << 9, kEcxSse41 = 1u << 19, kEcxAes = 1u << 25;
// Word 2: leaf 7 EBX.
constexpr uint32_t kEbxAvx512F = 1u << 16, kEbxSha = 1u << 29, kEbxAvx512Bw = 1u << 30, kEbxAvx512Vl = 1u << 31;
// Word 3: leaf 7 ECX.
constexpr uint32_t kEcxVaes = 1u << 9, kEcxVpclmulqdq = 1u << 10;

constexpr bool All(uint32_t word, uint32_t bits) { return (word & bits) == bits; }

uint32_t Answers(const unsigned int cap[4]) {
    uint32_t f = 0;
    if (All(cap[1], kEcxAes)) f |= detail::kAesNi;
    if (All(cap[1], kEcxSsse3 | kEcxSse41)) f |= detail::kSse41;
    if (All(cap[1], kEcxPclmulqdq)) f |= detail::kPclmulqdq;
    if (All(cap[2], kEbxAvx512F | kEbxAvx512Vl)) f |= detail::kAvx512FVl;
    if (All(cap[2], kEbxAvx512F | kEbxAvx512Bw | kEbxAvx512Vl) && All(cap[3], kEcxVaes | kEcxVpclmulqdq))
        f |= detail::kVaes512;
    if (All(cap[2], kEbxSha)) f |= detail::kShaExtensions;
    return f;
}

}  // namespace

void Probe() {
    uint32_t expected = 0;
    if (!g_probeDone.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return;
    const unsigned long long vec = OPENSSL_ia32_cpuid(OPENSSL_ia32cap_P);
    OPENSSL_ia32cap_P[0] = static_cast<unsigned int>(vec) | (1u << 10);
    OPENSSL_ia32cap_P[1] = static_cast<unsigned int>(vec >> 32);
    detail::g_features.store(Answers(OPENSSL_ia32cap_P), std::memory_order_release);
}

}  // namespace cpu
}  // namespace zq
