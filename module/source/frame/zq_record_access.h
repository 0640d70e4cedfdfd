// Records inside caller buffers (digest state records, HMAC records, the
// generator object) sit at whatever alignment the caller's buffer has. A
// RecordAccess works on the record in place when its address suits the type,
// and otherwise on an aligned copy that is written back (and wiped) when the
// access ends. The record must not point into itself, or the copy would
// follow pointers into the buffer it came from.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "zq_wipe.h"

namespace zq {

template <class T>
class RecordAccess {
    static_assert(std::is_trivially_copyable<T>::value, "records are plain C records");

public:
    explicit RecordAccess(void* where) : where_(where) {
        if (reinterpret_cast<uintptr_t>(where) % alignof(T) == 0) {
            record_ = static_cast<T*>(where);
        } else {
            std::memcpy(&copy_, where, sizeof(T));
            record_ = &copy_;
        }
    }
    ~RecordAccess() { End(); }
    RecordAccess(const RecordAccess&) = delete;
    RecordAccess& operator=(const RecordAccess&) = delete;

    T* get() const { return record_; }
    T* operator->() const { return record_; }

    // Ends the access now: a copy goes back to the buffer, or with `discard`
    // is dropped (the buffer is about to be wiped). The copy is wiped either
    // way; the record is not reachable through this access afterwards.
    void End(bool discard = false) {
        if (record_ == &copy_) {
            if (!discard) std::memcpy(where_, &copy_, sizeof(T));
            ZQ_wipe(&copy_, sizeof(T));
        }
        record_ = nullptr;
    }
    void Discard() { End(true); }

private:
    void* where_;
    T* record_ = nullptr;
    T copy_;  // used only for a misaligned record
};

}  // namespace zq
