#include <atomic>
#include <cstdlib>

#include "zq_platform.h"
#include "zq_test_platform.h"

namespace {
std::atomic<size_t> g_allocations{0};
std::atomic<size_t> g_releases{0};
}  // namespace

void* ZQ_platform_alloc(size_t size) {
    if (size == 0) return nullptr;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

void* ZQ_platform_realloc(void* p, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::realloc(p, size);
}

void ZQ_platform_free(void* p) {
    if (p != nullptr) g_releases.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

namespace zqtest {
size_t PlatformAllocations() { return g_allocations.load(std::memory_order_relaxed); }
size_t PlatformReleases() { return g_releases.load(std::memory_order_relaxed); }
}  // namespace zqtest
