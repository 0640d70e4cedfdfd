// The guarded pair. The lock is held across the module's own initialise or
// uninitialise, so two clients can never both see a count of zero and both
// initialise, nor one uninitialise while another initialises. The count is
// changed with interlocked operations although it only moves under the lock.
#include "zq_guarded_init.h"

#include "zq_kernel.h"
#include "zq_module_state.h"
#include "zq_nt_status.h"

namespace {
FAST_MUTEX g_tableLock;
volatile LONG g_tableUseCount = 0;
}  // namespace

namespace zq {
namespace kernel {

void SetUpTableLock() {
    g_tableLock.Count = 1;
    g_tableLock.Owner = nullptr;
    g_tableLock.Contention = 0;
    KeInitializeEvent(&g_tableLock.Event, SynchronizationEvent, 0);
}

extern "C" ZQ_RESULT GuardedInitialize(void) {
    ExAcquireFastMutex(&g_tableLock);
    ZQ_RESULT result = ZQ_S_OK;
    if (g_tableUseCount == 0) {
        result = module::CoreInitialize();
        if (Failed(result)) {
            ExReleaseFastMutex(&g_tableLock);
            return result;
        }
    }
    InterlockedIncrement(&g_tableUseCount);
    ExReleaseFastMutex(&g_tableLock);
    return result;
}

extern "C" ZQ_RESULT GuardedUninitialize(void) {
    ExAcquireFastMutex(&g_tableLock);
    if (g_tableUseCount == 0) {
        ExReleaseFastMutex(&g_tableLock);
        return ZQ_E_NOT_INITIALIZED;
    }
    ZQ_RESULT result = ZQ_S_OK;
    if (InterlockedDecrement(&g_tableUseCount) == 0) result = module::CoreUninitialize();
    ExReleaseFastMutex(&g_tableLock);
    return result;
}

extern "C" ZQ_RESULT GuardedInitializeNt(void) { return ResultToNtStatus(GuardedInitialize()); }
extern "C" ZQ_RESULT GuardedUninitializeNt(void) { return ResultToNtStatus(GuardedUninitialize()); }

}  // namespace kernel
}  // namespace zq
