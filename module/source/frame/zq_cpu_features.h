// The processor's features, read once: the probe fills OpenSSL's capability
// vector (the layout its assembly reads) and answers the named questions
// below from it. Every choice of an instruction-set form in the module asks
// these; no other unit knows a bit position. The answers are false until the
// probe has run, which the library does at load and initialise does again.
#pragma once

#include <atomic>
#include <cstdint>

namespace zq {
namespace cpu {

// Runs once per load; later calls do nothing.
void Probe();

namespace detail {
enum Feature : uint32_t {
    kAesNi = 1u << 0,        // AES-NI
    kSse41 = 1u << 1,        // SSSE3 and SSE4.1, which the 128-bit AES forms are built for
    kPclmulqdq = 1u << 2,    // carry-less multiplication
    kAvx512FVl = 1u << 3,    // AVX-512F and AVX-512VL with the ZMM state saved by the system
    kVaes512 = 1u << 4,      // VAES and VPCLMULQDQ on 512-bit registers (AVX-512F, BW and VL)
    kShaExtensions = 1u << 5,
};
extern std::atomic<uint32_t> g_features;
inline bool Has(uint32_t f) { return (g_features.load(std::memory_order_relaxed) & f) == f; }
}  // namespace detail

inline bool AesNi() { return detail::Has(detail::kAesNi); }
inline bool Sse41() { return detail::Has(detail::kSse41); }
inline bool Pclmulqdq() { return detail::Has(detail::kPclmulqdq); }
inline bool Avx512FVl() { return detail::Has(detail::kAvx512FVl); }
inline bool Vaes512() { return detail::Has(detail::kVaes512); }
inline bool ShaExtensions() { return detail::Has(detail::kShaExtensions); }

}  // namespace cpu
}  // namespace zq
