#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "zq_platform.h"
#include "zq_test_platform.h"

namespace {
std::atomic<size_t> g_allocations{0};
std::atomic<size_t> g_releases{0};
// Allocations still allowed before the next one fails; negative: no limit.
std::atomic<long> g_allowed{-1};

bool Refuse() {
    long left = g_allowed.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return true;
        if (g_allowed.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
    }
    return false;
}

// Live blocks with their sizes, and the pattern that released blocks are
// searched for (key material that must have been wiped before release).
struct Watch {
    std::mutex lock;
    std::unordered_map<void*, size_t> live;
    std::vector<uint8_t> pattern;
    size_t holding = 0;
};

Watch& W() {
    static Watch* w = new Watch;  // never destroyed: frees may come after exit handlers
    return *w;
}

// Called with the lock held, before the block's memory is given back.
void Inspect(Watch& w, void* p) {
    auto it = w.live.find(p);
    if (it == w.live.end()) return;
    const size_t size = it->second;
    w.live.erase(it);
    if (w.pattern.empty() || size < w.pattern.size()) return;
    const auto* b = static_cast<const uint8_t*>(p);
    if (std::search(b, b + size, w.pattern.begin(), w.pattern.end()) != b + size) ++w.holding;
}
}  // namespace

void* ZQ_platform_alloc(size_t size) {
    if (size == 0) return nullptr;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (Refuse()) return nullptr;
    void* p = std::malloc(size);
    if (p != nullptr) {
        std::lock_guard<std::mutex> g(W().lock);
        W().live[p] = size;
    }
    return p;
}

void* ZQ_platform_realloc(void* p, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (p == nullptr) return ZQ_platform_alloc(size);
    if (Refuse()) return nullptr;
    // Realloc may move the block and give the old memory back unwiped: it
    // is inspected like a release.
    void* q = std::malloc(size);
    if (q == nullptr) return nullptr;
    std::lock_guard<std::mutex> g(W().lock);
    auto it = W().live.find(p);
    const size_t old = it != W().live.end() ? it->second : 0;
    std::memcpy(q, p, std::min(old, size));
    Inspect(W(), p);
    std::free(p);
    W().live[q] = size;
    return q;
}

void ZQ_platform_free(void* p) {
    if (p == nullptr) return;
    g_releases.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> g(W().lock);
        Inspect(W(), p);
    }
    std::free(p);
}

namespace zqtest {
size_t PlatformAllocations() { return g_allocations.load(std::memory_order_relaxed); }

void PlatformFailAllocationsAfter(long n) { g_allowed.store(n, std::memory_order_relaxed); }

size_t PlatformLiveBlocks() {
    std::lock_guard<std::mutex> g(W().lock);
    return W().live.size();
}

void PlatformWatchReleases(const std::vector<uint8_t>& pattern) {
    std::lock_guard<std::mutex> g(W().lock);
    W().pattern = pattern;
    W().holding = 0;
}

size_t PlatformReleasesHoldingPattern() {
    std::lock_guard<std::mutex> g(W().lock);
    return W().holding;
}

size_t PlatformReleases() { return g_releases.load(std::memory_order_relaxed); }
}  // namespace zqtest
