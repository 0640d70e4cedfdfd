// Each block carries its size in a header in front of it, so a release can
// copy the whole block before it goes back to the heap. A reallocation is a
// fresh block, a copy and a release of the old one: what the old block held
// is released like any other.
#include "tracking_platform.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "zq_ossl_services.h"
#include "zq_platform.h"

namespace {

constexpr size_t kHeader = 16;

std::mutex g_lock;
long g_live = 0;
long g_allocations = 0;
long g_failAt = 0;  // allocation number that fails; 0: none
bool g_capturing = false;
std::vector<std::vector<uint8_t>>* g_released = nullptr;

size_t SizeOf(void* p) {
    size_t n;
    std::memcpy(&n, static_cast<uint8_t*>(p) - kHeader, sizeof n);
    return n;
}

void* Allocate(size_t size) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (++g_allocations == g_failAt) return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(std::malloc(size + kHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_live;
    return block + kHeader;
}

void Release(void* p) {
    if (p == nullptr) return;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        --g_live;
        if (g_capturing) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            g_released->emplace_back(b, b + SizeOf(p));
        }
    }
    std::free(static_cast<uint8_t*>(p) - kHeader);
}

}  // namespace

void* ZQ_platform_alloc(size_t size) { return size == 0 ? nullptr : Allocate(size); }

void* ZQ_platform_realloc(void* p, size_t size) {
    if (p == nullptr) return ZQ_platform_alloc(size);
    if (size == 0) {
        Release(p);
        return nullptr;
    }
    void* q = Allocate(size);
    if (q == nullptr) return nullptr;
    const size_t old = SizeOf(p);
    std::memcpy(q, p, old < size ? old : size);
    Release(p);
    return q;
}

void ZQ_platform_free(void* p) { Release(p); }

// OpenSSL takes its memory from this layer and is set up as the user-mode
// libraries set it up at load, before anything can reach its allocator.
const bool g_servicesInstalled = (zq::ossl::InstallServices(), zq::ossl::SetUpFirstUseParts(), true);

namespace keygentest {

long LiveBlocks() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_live;
}

long Allocations() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_allocations;
}

void FailAllocation(long n) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_failAt = n == 0 ? 0 : g_allocations + n;
}

void StartCapture() {
    std::lock_guard<std::mutex> guard(g_lock);
    delete g_released;
    g_released = new std::vector<std::vector<uint8_t>>();
    g_capturing = true;
}

std::vector<std::vector<uint8_t>> StopCapture() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_capturing = false;
    std::vector<std::vector<uint8_t>> out;
    if (g_released != nullptr) out.swap(*g_released);
    delete g_released;
    g_released = nullptr;
    return out;
}

}  // namespace keygentest
