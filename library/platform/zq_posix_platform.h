// The small layer that stands in for the platform services the libraries
// need: the two library locks. They are constant-initialised, so they exist
// before the load hook runs and need no constructor.
#pragma once

#include <pthread.h>

namespace zq {
namespace platform {

class Lock {
public:
    constexpr Lock() = default;
    void Enter() { pthread_mutex_lock(&m_); }
    void Leave() { pthread_mutex_unlock(&m_); }
    void Delete() { pthread_mutex_destroy(&m_); }

private:
    pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
};

class LockGuard {
public:
    explicit LockGuard(Lock& l) : l_(l) { l_.Enter(); }
    ~LockGuard() { l_.Leave(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& l_;
};

Lock& TableLock();
Lock& InitLock();

}  // namespace platform
}  // namespace zq
