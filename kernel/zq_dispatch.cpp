// Requests: a create with a file object counts an open, a cleanup ends one,
// and the two internal control codes hand out a table's address to kernel
// callers. While any file object is open the driver object carries no unload
// routine; the routine is parked on the first open and put back on the last
// cleanup. The count change and the swap happen under one lock, so an open
// racing the last cleanup can neither lose the routine nor leave it in place
// while a file is open.
#include "zq_dispatch.h"

#include <cstring>

#include "zq_kernel_tables.h"

namespace {

DRIVER_OBJECT* g_driver = nullptr;
FAST_MUTEX g_openLock;
volatile LONG g_openCount = 0;
PDRIVER_UNLOAD g_savedUnload = nullptr;

void CountOpen() {
    ExAcquireFastMutex(&g_openLock);
    if (InterlockedIncrement(&g_openCount) == 1) {
        void* previous = InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_driver->DriverUnload), nullptr);
        g_savedUnload = reinterpret_cast<PDRIVER_UNLOAD>(previous);
    }
    ExReleaseFastMutex(&g_openLock);
}

// A cleanup with nothing open is ignored: a count below zero would let the
// next open leave the unload routine in place.
void CountCleanup() {
    ExAcquireFastMutex(&g_openLock);
    if (g_openCount > 0 && InterlockedDecrement(&g_openCount) == 0) {
        InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&g_driver->DriverUnload),
                                   reinterpret_cast<void*>(g_savedUnload));
        g_savedUnload = nullptr;
    }
    ExReleaseFastMutex(&g_openLock);
}

void WriteReply(void* out, const CryptoExportTable* table) {
    auto* bytes = static_cast<uint8_t*>(out);
    const uint32_t size = zq::kernel::kReplySize;
    std::memcpy(bytes, &size, sizeof size);
    std::memcpy(bytes + zq::kernel::kReplyTableOffset, &table, sizeof table);
}

}  // namespace

namespace zq {
namespace kernel {

RequestDecision DecideRequest(const RequestFacts& f) {
    switch (f.majorFunction) {
        case IRP_MJ_CREATE:
            if (!f.hasFileObject) return {RequestAction::None, STATUS_INVALID_DEVICE_REQUEST};
            return {RequestAction::Open, STATUS_SUCCESS};
        case IRP_MJ_CLOSE:
            return {RequestAction::None, f.hasFileObject ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST};
        case IRP_MJ_CLEANUP:
            return {RequestAction::Cleanup, STATUS_SUCCESS};
        case IRP_MJ_INTERNAL_DEVICE_CONTROL: {
            if (!f.fromKernelMode) return {RequestAction::None, STATUS_ACCESS_DENIED};
            const bool nt = f.ioControlCode == kIoctlGetNtExportTable;
            if (!nt && f.ioControlCode != kIoctlGetExportTable)
                return {RequestAction::None, STATUS_INVALID_DEVICE_REQUEST};
            if (f.outputLength < kReplySize || !f.hasOutputBuffer)
                return {RequestAction::None, STATUS_INVALID_PARAMETER};
            return {nt ? RequestAction::ReplyNtTable : RequestAction::ReplyResultTable, STATUS_SUCCESS};
        }
        default:
            return {RequestAction::None, STATUS_INVALID_DEVICE_REQUEST};
    }
}

void SetUpOpenTracking(DRIVER_OBJECT* driver) {
    g_driver = driver;
    g_openLock.Count = 1;
    g_openLock.Owner = nullptr;
    g_openLock.Contention = 0;
    KeInitializeEvent(&g_openLock.Event, SynchronizationEvent, 0);
}

NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp) {
    (void)device;
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    const RequestFacts facts{stack->MajorFunction,
                             stack->FileObject != nullptr,
                             irp->RequestorMode == KernelMode,
                             stack->Parameters.DeviceIoControl.IoControlCode,
                             stack->Parameters.DeviceIoControl.OutputBufferLength,
                             irp->UserBuffer != nullptr};
    const RequestDecision d = DecideRequest(facts);
    switch (d.action) {
        case RequestAction::Open:
            CountOpen();
            stack->FileObject->FsContext = nullptr;
            break;
        case RequestAction::Cleanup: CountCleanup(); break;
        case RequestAction::ReplyNtTable: WriteReply(irp->UserBuffer, NtStatusTable()); break;
        case RequestAction::ReplyResultTable: WriteReply(irp->UserBuffer, ResultCodeTable()); break;
        case RequestAction::None: break;
    }
    irp->IoStatus.Status = d.status;
    irp->IoStatus.Information = 0;
    IofCompleteRequest(irp, IO_NO_INCREMENT);
    return d.status;
}

}  // namespace kernel
}  // namespace zq
