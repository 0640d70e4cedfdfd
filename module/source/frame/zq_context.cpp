// The context frame: validation follows a fixed order so the foot tag is read
// only once the head's tag, size and pointer arithmetic agree, and the object
// is touched only after every frame check passed.
#include "zq_context.h"

#include "zq_wipe.h"

namespace zq {

void ContextSeal(const ContextFamily& f, void* buffer, uint32_t required, void* object) {
    uint8_t* base = static_cast<uint8_t*>(buffer);
    uint8_t* foot = base + required - 4;
    StoreField<uint32_t>(foot, 0, f.footTag);
    StoreField<uint32_t>(base, 0, f.headTag);
    StoreField<uint32_t>(base, 4, f.headSize);
    StoreField<uint32_t>(base, f.totalSizeOffset, required);
    StoreField<void*>(base, f.objectOffset, object);
    StoreField<void*>(base, f.footOffset, static_cast<void*>(foot));
}

ZQ_RESULT ContextValidate(const ContextFamily& f, const void* handle) {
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

uint32_t ContextTotalSize(const ContextFamily& f, const void* handle) {
    return LoadField<uint32_t>(handle, f.totalSizeOffset);
}

void* ContextObject(const ContextFamily& f, const void* handle) { return LoadField<void*>(handle, f.objectOffset); }

void ContextWipe(const ContextFamily& f, void* handle) { ZQ_wipe(handle, ContextTotalSize(f, handle)); }

}  // namespace zq
