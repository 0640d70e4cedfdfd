// The process-wide module state: initialisation, error state and the two
// parameters (the processor's features are zq_cpu_features.h). Everything
// else the module keeps lives in caller buffers.
#pragma once

#include <atomic>
#include <cstdint>

#include "zq_result.h"

namespace zq {
namespace module {

// The fields every slot reads first, visible here so the checks inline.
namespace detail {
extern std::atomic<int32_t> g_initResult;
extern std::atomic<uint32_t> g_errorFlag;
extern std::atomic<uint32_t> g_rsaSwitch;
}  // namespace detail

inline bool IsInitialized() { return detail::g_initResult.load(std::memory_order_acquire) >= 0; }
inline bool IsInErrorState() { return detail::g_errorFlag.load(std::memory_order_acquire) != 0; }
inline bool RsaEnabled() { return detail::g_rsaSwitch.load(std::memory_order_relaxed) != 0; }
// The stored value of parameter 1 (the kernel build's allocator reads it).
inline uint32_t RsaSwitch() { return detail::g_rsaSwitch.load(std::memory_order_relaxed); }
// Only the generators' continuous output test calls this. There is no way back.
void EnterErrorState();
uint32_t RngMode();

// Core initialise and uninitialise (the libraries wrap them with a count).
ZQ_RESULT CoreInitialize();
ZQ_RESULT CoreUninitialize();

}  // namespace module
}  // namespace zq

extern "C" {
ZQ_RESULT CryptoGetVersion(uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision) noexcept;
ZQ_RESULT CryptoGetModuleInfo(CryptoModuleInfo* info) noexcept;
ZQ_RESULT CryptoSetParameter(uint32_t selector, uint32_t value) noexcept;
ZQ_RESULT CryptoGetParameter(uint32_t selector, uint32_t* value) noexcept;
}
