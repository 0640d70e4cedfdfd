// The driver's request handling. The decision for a request depends only on
// a few of its fields, so it is a pure function; Dispatch is the thin layer
// that reads those fields, carries out the decision and completes the
// request.
#pragma once

#include <cstdint>

#include "zq_kernel.h"

namespace zq {
namespace kernel {

constexpr uint32_t kIoctlGetNtExportTable = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x601u, METHOD_NEITHER, FILE_ANY_ACCESS);
constexpr uint32_t kIoctlGetExportTable = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x602u, METHOD_NEITHER, FILE_ANY_ACCESS);
static_assert(kIoctlGetNtExportTable == 0x221807u && kIoctlGetExportTable == 0x22180Bu, "control codes");

// The reply of both codes: 16 bytes; bytes 4 to 7 are left as they were.
constexpr uint32_t kReplySize = 16;
constexpr uint32_t kReplyTableOffset = 8;

struct RequestFacts {
    uint8_t majorFunction;
    bool hasFileObject;
    bool fromKernelMode;
    uint32_t ioControlCode;
    uint32_t outputLength;
    bool hasOutputBuffer;
};

enum class RequestAction { None, Open, Cleanup, ReplyNtTable, ReplyResultTable };

struct RequestDecision {
    RequestAction action;
    NTSTATUS status;
};

RequestDecision DecideRequest(const RequestFacts& facts);

// The dispatch routine of all 28 major functions.
NTSTATUS Dispatch(DEVICE_OBJECT* device, IRP* irp);

// The open count and the parked unload routine.
void SetUpOpenTracking(DRIVER_OBJECT* driver);

}  // namespace kernel
}  // namespace zq
