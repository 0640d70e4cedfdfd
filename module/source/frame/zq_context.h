// The context frame shared by every context family: size negotiation, the
// zeroing of exactly the required length, head and foot writing, validation,
// and the wipe on destroy. A family states only its tags, head size and where
// in its head the frame fields lie; its own fields and object are its business.
//
// Caller buffers carry no alignment promise, so frame fields are read and
// written with memcpy.
//
// What every family adds on top of ContextValidate, so that a damaged
// context is refused before anything in it is followed: ContextHasTotal with
// the length its held object requires, and a check of every pointer inside
// the object (method, table, record) against what create wrote, read with
// LoadField before the object is used. Objects whose type asks for more
// alignment than the buffer gives are used through an aligned copy
// (zq_record_access.h). Arguments are checked with ContextTouches against
// the context a call changes, and with ContextOutputsClear at create.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zq_result.h"
#include "zq_wipe.h"

namespace zq {

struct ContextFamily {
    uint32_t headTag;
    uint32_t footTag;
    uint32_t headSize;
    uint32_t totalSizeOffset;  // u32 field
    uint32_t objectOffset;     // pointer field
    uint32_t footOffset;       // pointer field
};

// The digest and MAC three-state machine.
constexpr uint32_t kCtxFresh = ZQ_CTX_FRESH;
constexpr uint32_t kCtxUpdated = ZQ_CTX_UPDATED;
constexpr uint32_t kCtxFinished = ZQ_CTX_FINISHED;
constexpr bool ContextStateValid(uint32_t s) { return s >= kCtxFresh && s <= kCtxFinished; }
constexpr bool ContextStateAcceptsData(uint32_t s) { return s == kCtxFresh || s == kCtxUpdated; }

// Create, step 3: a null buffer or a short size gets the required length
// written back and ZQ_E_BUFFER_TOO_SMALL. The size pointer must not be null.
inline ZQ_RESULT ContextCheckSize(uint32_t required, const void* buffer, uint32_t* size) {
    if (buffer == nullptr || *size < required) {
        *size = required;
        return ZQ_E_BUFFER_TOO_SMALL;
    }
    return ZQ_S_OK;
}

// Create, step 5: exactly the required length is zeroed; bytes behind it are
// never touched.
inline void ContextZero(void* buffer, uint32_t required) { std::memset(buffer, 0, required); }

// Create, the error path: a create that fails after step 5 has written into
// the caller's buffer (derived keys and states among it), so it wipes exactly
// the required length before it returns the failure. Every family's create
// leaves through here once it has zeroed the buffer.
inline ZQ_RESULT ContextAbandon(void* buffer, uint32_t required, ZQ_RESULT failure) {
    ZQ_wipe(buffer, required);
    return failure;
}

// Create, step 7 (frame part): the foot tag first, then head tag, head size,
// total size, object and foot pointers. The family writes its own fields.
void ContextSeal(const ContextFamily& f, void* buffer, uint32_t required, void* object);

// Create, step 8: the length in use and the handle.
template <class Handle>
inline ZQ_RESULT ContextPublish(void* buffer, uint32_t required, uint32_t* size, Handle** out) {
    *size = required;
    *out = static_cast<Handle*>(buffer);
    return ZQ_S_OK;
}


// Readers of a validated context's frame fields.
uint32_t ContextTotalSize(const ContextFamily& f, const void* handle);
void* ContextObject(const ContextFamily& f, const void* handle);

// Destroy, last step: ZQ_wipe of totalSize bytes from the start of the buffer.
void ContextWipe(const ContextFamily& f, void* handle);

// Field access at a byte offset of a caller buffer.
template <class T>
inline T LoadField(const void* base, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof v);
    return v;
}
template <class T>
inline void StoreField(void* base, size_t offset, T v) {
    std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof v);
}

// Whether the byte ranges [a, a + aLength) and [b, b + bLength) share a byte.
// Empty ranges share nothing. They overlap exactly when b lies in
// [a - (bLength - 1), a + aLength - 1], that is when the distance b - a plus
// bLength - 1, taken modulo the address space, is below aLength + bLength - 1:
// one compare, no end address formed, right up to the top of the address
// space. (Lengths that add up past the address space always overlap.)
inline bool RangesOverlap(const void* a, size_t aLength, const void* b, size_t bLength) {
    const uintptr_t shifted = reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a) + bLength - 1;
    const uint64_t limit = static_cast<uint64_t>(aLength) + bLength - 1;
    return (aLength != 0) & (bLength != 0) & (static_cast<uint64_t>(shifted) < limit);
}

// Overlap other than exact in-place use (both ranges starting at one address).
inline bool RangesOverlapShifted(const void* a, size_t aLength, const void* b, size_t bLength) {
    return a != b && RangesOverlap(a, aLength, b, bLength);
}

// The same for two ranges of one length (a cipher's input and output): the
// distance d = b - a, taken modulo the address space, overlaps exactly when
// it lies in [1, length - 1] or [-(length - 1), -1], that is when
// d + length - 1 lies in [0, 2 * length - 2] and d is not 0. One compare.
inline bool SameLengthRangesOverlapShifted(const void* a, const void* b, size_t length) {
    const uintptr_t d = reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a);
    return (d != 0) & (length != 0) & (d + length - 1 < 2 * static_cast<uintptr_t>(length) - 1);
}

// Whether an argument range lies (partly) inside the first `total` bytes of a
// context buffer: what a call on the context, or its create, may write.
inline bool ContextTouches(const void* buffer, uint32_t total, const void* p, size_t length) {
    return RangesOverlap(buffer, total, p, length);
}

// Create, after the handle pointer check: the size and handle outputs are
// written once the context is sealed, so neither may lie inside it.
template <class Handle>
inline bool ContextOutputsClear(const void* buffer, uint32_t required, const uint32_t* size, Handle* const* out) {
    return !ContextTouches(buffer, required, size, sizeof *size) && !ContextTouches(buffer, required, out, sizeof *out);
}

// Validation steps 1 to 8; the family's own checks follow. ZQ_E_INVALID_ARG
// on any failure, nothing changed. Inline: every call on a context runs it.
// Only the layout the module writes passes: the object lies exactly behind
// the head, where every family places it, so a slot never follows an object
// pointer the module did not write.
inline ZQ_RESULT ContextValidate(const ContextFamily& f, const void* handle) {
    if (handle == nullptr) return ZQ_E_INVALID_ARG;
    const uintptr_t base = reinterpret_cast<uintptr_t>(handle);
    if (LoadField<uint32_t>(handle, 0) != f.headTag) return ZQ_E_INVALID_ARG;
    if (LoadField<uint32_t>(handle, 4) != f.headSize) return ZQ_E_INVALID_ARG;
    const uintptr_t foot = reinterpret_cast<uintptr_t>(LoadField<void*>(handle, f.footOffset));
    if (foot == 0) return ZQ_E_INVALID_ARG;
    const uintptr_t bodyStart = base + f.headSize;
    if (foot < bodyStart) return ZQ_E_INVALID_ARG;
    const uint32_t total = LoadField<uint32_t>(handle, f.totalSizeOffset);
    // Compare as the buffer's own arithmetic would: base + total == foot + 4.
    if (foot - base > UINTPTR_MAX - 4 || static_cast<uintptr_t>(total) != foot - base + 4) return ZQ_E_INVALID_ARG;
    if (LoadField<uint32_t>(reinterpret_cast<const void*>(foot), 0) != f.footTag) return ZQ_E_INVALID_ARG;
    const uintptr_t object = reinterpret_cast<uintptr_t>(LoadField<void*>(handle, f.objectOffset));
    if (object != bodyStart || object >= foot) return ZQ_E_INVALID_ARG;
    return ZQ_S_OK;
}

// A family check after ContextValidate: the total size is exactly what the
// family requires for the object the context holds.
inline bool ContextHasTotal(const ContextFamily& f, const void* handle, uint32_t required) {
    return LoadField<uint32_t>(handle, f.totalSizeOffset) == required;
}

}  // namespace zq
