// Records inside caller buffers (digest state records, HMAC records) sit at
// whatever alignment the caller's buffer has. A RecordAccess works on the
// record in place when its address suits the type, and otherwise on an
// aligned copy that is written back (and wiped) when the access ends.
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
    ~RecordAccess() {
        if (record_ != &copy_) return;
        if (where_ != nullptr) std::memcpy(where_, &copy_, sizeof(T));
        ZQ_wipe(&copy_, sizeof(T));
    }
    RecordAccess(const RecordAccess&) = delete;
    RecordAccess& operator=(const RecordAccess&) = delete;

    T* get() const { return record_; }
    T* operator->() const { return record_; }
    // The buffer is about to be wiped: nothing is written back.
    void Discard() { where_ = nullptr; }

private:
    void* where_;
    T* record_;
    T copy_;  // used only for a misaligned record
};

}  // namespace zq
