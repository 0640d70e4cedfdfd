// Slots 1, 2, 5 and 6 (version, module information, set and get parameter),
// the module state and the core of initialise and uninitialise, which the
// libraries' slots 3 and 4 wrap with a count. The fields are atomics: the hot path
// reads them relaxed; initialise, uninitialise and the error-state transition
// publish with release and are read with acquire where it matters.
#include "zq_module_state.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "zq_cpu_features.h"
#include "zq_layout.h"

#ifndef ZQ_VERSION_MAJOR
#define ZQ_VERSION_MAJOR 1
#endif
#ifndef ZQ_VERSION_MINOR
#define ZQ_VERSION_MINOR 0
#endif
#ifndef ZQ_VERSION_BUILD
#define ZQ_VERSION_BUILD 0
#endif
#ifndef ZQ_VERSION_REVISION
#define ZQ_VERSION_REVISION 1
#endif

static_assert(sizeof(CryptoModuleInfo) == zq::layout::kModuleInfoSize, "module information record");
static_assert(offsetof(CryptoModuleInfo, flavour) == 12 && offsetof(CryptoModuleInfo, name) == 14,
              "module information layout");

namespace zq {
namespace module {

namespace detail {
std::atomic<int32_t> g_initResult{ZQ_E_NOT_INITIALIZED};
std::atomic<uint32_t> g_errorFlag{0};
std::atomic<uint32_t> g_rsaSwitch{0};
}  // namespace detail

using detail::g_errorFlag;
using detail::g_initResult;
using detail::g_rsaSwitch;

namespace {

constexpr uint32_t kFlavour = ZQ_FLAVOUR_WEAK;
#ifdef ZQ_KERNEL_BUILD
// The kernel build's 2 enables the RSA slots like 1, with the algorithm
// layer's memory in non-paged pool instead of paged pool.
constexpr uint32_t kRsaSwitchMax = 2;
#else
constexpr uint32_t kRsaSwitchMax = 1;
#endif
constexpr char kFlavourName[] = "Weak";

std::atomic<int32_t> g_initCount{0};
std::atomic<uint32_t> g_rngMode{ZQ_RNG_MODE_NORMAL};

}  // namespace

void EnterErrorState() { g_errorFlag.store(1, std::memory_order_release); }
uint32_t RngMode() { return g_rngMode.load(std::memory_order_relaxed); }

ZQ_RESULT CoreInitialize() {
    if (IsInErrorState()) return ZQ_E_MODULE_ERROR_STATE;
    if (g_initCount.fetch_add(1, std::memory_order_acq_rel) + 1 == 1) {
        // The whole set-up is the probe, which cannot fail: no self-tests run here.
        cpu::Probe();
        g_initResult.store(ZQ_S_OK, std::memory_order_release);
    }
    return g_initResult.load(std::memory_order_acquire);
}

ZQ_RESULT CoreUninitialize() {
    if (!IsInitialized()) return ZQ_E_NOT_INITIALIZED;
    const int32_t now = g_initCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (now < 0) {
        g_initCount.fetch_add(1, std::memory_order_acq_rel);
        return ZQ_E_UNEXPECTED;
    }
    if (now == 0) g_initResult.store(ZQ_E_NOT_INITIALIZED, std::memory_order_release);
    return ZQ_S_OK;
}

}  // namespace module
}  // namespace zq

using namespace zq::module;

extern "C" ZQ_RESULT CryptoGetVersion(uint16_t* major, uint16_t* minor, uint16_t* build,
                                      uint16_t* revision) noexcept {
    if (major != nullptr) *major = ZQ_VERSION_MAJOR;
    if (minor != nullptr) *minor = ZQ_VERSION_MINOR;
    if (build != nullptr) *build = ZQ_VERSION_BUILD;
    if (revision != nullptr) *revision = ZQ_VERSION_REVISION;
    return ZQ_S_OK;
}

extern "C" ZQ_RESULT CryptoGetModuleInfo(CryptoModuleInfo* info) noexcept {
    if (info == nullptr) return ZQ_E_INVALID_ARG;
    uint32_t size;
    std::memcpy(&size, info, sizeof size);
    if (size < zq::layout::kModuleInfoSize) return ZQ_E_BUFFER_TOO_SMALL;
    std::memset(info, 0, size);
    CryptoModuleInfo filled{};
    filled.size = size;
    filled.major = ZQ_VERSION_MAJOR;
    filled.minor = ZQ_VERSION_MINOR;
    filled.build = ZQ_VERSION_BUILD;
    filled.revision = ZQ_VERSION_REVISION;
    filled.flavour = kFlavour;
    filled.name = kFlavourName;
    std::memcpy(info, &filled, sizeof filled);
    return ZQ_S_OK;
}

extern "C" ZQ_RESULT CryptoSetParameter(uint32_t selector, uint32_t value) noexcept {
    if (!IsInitialized()) return ZQ_E_NOT_INITIALIZED;
    if (IsInErrorState()) return ZQ_E_MODULE_ERROR_STATE;
    switch (selector) {
        case ZQ_PARAM_RSA_ENABLE:
            if (value == g_rsaSwitch.load(std::memory_order_relaxed)) return ZQ_S_OK;
            if (value > kRsaSwitchMax) return ZQ_E_INVALID_ARG;
            g_rsaSwitch.store(value, std::memory_order_release);
            return ZQ_S_OK;
        case ZQ_PARAM_RNG_MODE:
            if (value == g_rngMode.load(std::memory_order_relaxed)) return ZQ_S_OK;
            if (value == 3) return ZQ_E_ACCESS_DENIED;
            if (value != ZQ_RNG_MODE_TEST && value != ZQ_RNG_MODE_NORMAL) return ZQ_E_INVALID_ARG;
            g_rngMode.store(value, std::memory_order_release);
            return ZQ_S_OK;
        case ZQ_PARAM_FLAVOUR:
            return ZQ_E_NOT_SUPPORTED;
        default:
            return ZQ_E_NOT_IMPLEMENTED;
    }
}

extern "C" ZQ_RESULT CryptoGetParameter(uint32_t selector, uint32_t* value) noexcept {
    if (!IsInitialized()) return ZQ_E_NOT_INITIALIZED;
    if (IsInErrorState()) return ZQ_E_MODULE_ERROR_STATE;
    if (value == nullptr) return ZQ_E_INVALID_ARG;
    switch (selector) {
        case ZQ_PARAM_RSA_ENABLE: *value = g_rsaSwitch.load(std::memory_order_relaxed); return ZQ_S_OK;
        case ZQ_PARAM_RNG_MODE: *value = g_rngMode.load(std::memory_order_relaxed); return ZQ_S_OK;
        case ZQ_PARAM_FLAVOUR: *value = kFlavour; return ZQ_S_OK;
        default: return ZQ_E_NOT_IMPLEMENTED;
    }
}
