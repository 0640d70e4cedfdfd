// Slots 3 and 4 of the libraries: a client count under the initialisation
// lock, so the core initialise runs for the first client and the core
// uninitialise for the last one only.
#include "platform/zq_posix_platform.h"
#include "zq_library.h"
#include "zq_module_state.h"

namespace {
int32_t g_clients = 0;  // guarded by the initialisation lock
}  // namespace

extern "C" ZQ_RESULT CryptoInitialize() noexcept {
    zq::platform::LockGuard guard(zq::platform::InitLock());
    if (g_clients == 0) {
        const ZQ_RESULT r = zq::module::CoreInitialize();
        if (zq::Failed(r)) return r;
    }
    ++g_clients;
    return ZQ_S_OK;
}

extern "C" ZQ_RESULT CryptoUninitialize() noexcept {
    zq::platform::LockGuard guard(zq::platform::InitLock());
    if (g_clients == 0) return ZQ_E_NOT_INITIALIZED;
    --g_clients;
    ZQ_RESULT kept = ZQ_S_OK;
    if (g_clients == 0) {
        const ZQ_RESULT r = zq::module::CoreUninitialize();
        if (zq::Failed(r)) kept = r;
    }
    return kept;
}
