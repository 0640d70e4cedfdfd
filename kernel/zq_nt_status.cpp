// ResultToNtStatus: the module-specific codes keep customer bit, facility and
// code and move from warning to error severity; the general failures map
// through one constant table; 1 maps to 500 so that a kernel client can tell
// ZQ_S_FALSE from ZQ_S_OK; everything else falls to a rule by sign. The
// explicit inputs are disjoint, so the order of the checks does not matter.
#include "zq_nt_status.h"

#include <cstdint>

namespace {

struct Pair {
    uint32_t result;
    uint32_t status;
};

constexpr Pair kFailures[] = {
    {0x80000040u, 0xC0000027u},  // ZQ_E_UNEXPECTED -> STATUS_UNWIND
    {0x80000041u, 0xC000009Au},  // ZQ_E_OUT_OF_MEMORY -> STATUS_INSUFFICIENT_RESOURCES
    {0x80000042u, 0xC00000BBu},  // ZQ_E_NOT_SUPPORTED -> STATUS_NOT_SUPPORTED
    {0x80000043u, 0xC0000002u},  // ZQ_E_NOT_IMPLEMENTED -> STATUS_NOT_IMPLEMENTED
    {0x80000044u, 0xC0000023u},  // ZQ_E_BUFFER_TOO_SMALL -> STATUS_BUFFER_TOO_SMALL
    {0x80000045u, 0xC0000022u},  // ZQ_E_ACCESS_DENIED -> STATUS_ACCESS_DENIED
    {0x80000046u, 0xC000000Du},  // ZQ_E_INVALID_ARG -> STATUS_INVALID_PARAMETER
    {0x8000004Au, 0xC0000272u},  // ZQ_E_NO_MATCH -> STATUS_NO_MATCH
    {0x8000004Bu, 0xC0000001u},  // ZQ_E_CRYPTO_FAILED -> STATUS_UNSUCCESSFUL
    {0x8000004Cu, 0xC0000225u},  // ZQ_E_NOT_FOUND -> STATUS_NOT_FOUND
    {0x8000004Du, 0xC0000718u},  // ZQ_E_ALREADY_REGISTERED -> STATUS_ALREADY_REGISTERED
    {0x80000051u, 0xC0000703u},  // ZQ_E_CANCELLED -> STATUS_REQUEST_CANCELED
    {0x80000057u, 0xC0000010u},  // ZQ_E_INVALID_REQUEST -> STATUS_INVALID_DEVICE_REQUEST
    {0x80000059u, 0xC0000185u},  // ZQ_E_IO_ERROR -> STATUS_IO_DEVICE_ERROR
    {0x8000005Au, 0xC000A000u},  // ZQ_E_INVALID_SIGNATURE -> STATUS_INVALID_SIGNATURE
    {0x8000005Bu, 0xC0000059u},  // ZQ_E_REVISION_MISMATCH -> STATUS_REVISION_MISMATCH
    {0x8000005Cu, 0xC0000206u},  // ZQ_E_INVALID_BUFFER_SIZE -> STATUS_INVALID_BUFFER_SIZE
    {0x8000005Du, 0xC0000024u},  // ZQ_E_TYPE_MISMATCH -> STATUS_OBJECT_TYPE_MISMATCH
    {0x8000005Eu, 0xC000000Du},  // ZQ_E_INVALID_PARAMETER -> STATUS_INVALID_PARAMETER
    {0x80000062u, 0xC000003Cu},  // ZQ_E_OVERFLOW -> STATUS_DATA_OVERRUN
    {0x80000063u, 0xC00000A3u},  // ZQ_E_NOT_READY -> STATUS_DEVICE_NOT_READY
    {0x80000064u, 0xC0000031u},  // ZQ_E_QUOTA_TOO_LOW -> STATUS_INVALID_QUOTA_LOWER
    {0x80000065u, 0xC000003Cu},  // ZQ_E_DATA_TOO_LARGE -> STATUS_DATA_OVERRUN
    {0x80000067u, 0xC0000021u},  // ZQ_E_ALREADY_COMMITTED -> STATUS_ALREADY_COMMITTED
    {0x8000006Au, 0xC0000184u},  // ZQ_E_INVALID_STATE -> STATUS_INVALID_DEVICE_STATE
    {0x8000006Bu, 0xC000000Au},  // ZQ_E_NOT_INITIALIZED -> STATUS_BAD_INITIAL_PC
    {0x8000006Cu, 0xC000009Au},  // ZQ_E_DISABLED -> STATUS_INSUFFICIENT_RESOURCES
    {0x80000071u, 0xC000A000u},  // ZQ_E_BAD_SIGNATURE -> STATUS_INVALID_SIGNATURE
    {0x80000073u, 0xC0000186u},  // ZQ_E_PROTOCOL_ERROR -> STATUS_DEVICE_PROTOCOL_ERROR
    {0x80000221u, 0xC0000189u},  // ZQ_E_TOO_LATE -> STATUS_TOO_LATE
};

constexpr uint32_t kModuleFirst = 0xA1F00001u;  // ZQ_E_MODULE_ERROR_STATE
constexpr uint32_t kModuleLast = 0xA1F0000Au;   // ZQ_E_DRBG_RESEED_REQUIRED
constexpr uint32_t kSeverityMask = 0xF0000000u;
constexpr uint32_t kErrorSeverityCustomer = 0xC0000000u;
constexpr uint32_t kFalseStatus = 500;

constexpr NTSTATUS AsStatus(uint32_t v) { return static_cast<NTSTATUS>(v); }

}  // namespace

NTSTATUS ResultToNtStatus(ZQ_RESULT result) noexcept {
    const uint32_t code = static_cast<uint32_t>(result);
    if (code >= kModuleFirst && code <= kModuleLast) return AsStatus((code & ~kSeverityMask) | kErrorSeverityCustomer);
    for (const Pair& p : kFailures)
        if (p.result == code) return AsStatus(p.status);
    if (result == ZQ_S_OK) return STATUS_SUCCESS;
    if (result == ZQ_S_FALSE) return AsStatus(kFalseStatus);
    return result < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}
