// The context frame shared by every context family: size negotiation, the
// zeroing of exactly the required length, head and foot writing, validation,
// and the wipe on destroy. A family states only its tags, head size and where
// in its head the frame fields lie; its own fields and object are its business.
//
// Caller buffers carry no alignment promise, so frame fields are read and
// written with memcpy.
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

// Validation steps 1 to 8; the family's own checks follow. ZQ_E_INVALID_ARG
// on any failure, nothing changed. Inline: every call on a context runs it.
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
    if (object == 0 || object < bodyStart) return ZQ_E_INVALID_ARG;
    if (object >= foot) return ZQ_E_INVALID_ARG;
    return ZQ_S_OK;
}

}  // namespace zq
