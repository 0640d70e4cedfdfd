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

uint32_t ContextTotalSize(const ContextFamily& f, const void* handle) {
    return LoadField<uint32_t>(handle, f.totalSizeOffset);
}

void* ContextObject(const ContextFamily& f, const void* handle) { return LoadField<void*>(handle, f.objectOffset); }

void ContextWipe(const ContextFamily& f, void* handle) { ZQ_wipe(handle, ContextTotalSize(f, handle)); }

}  // namespace zq
