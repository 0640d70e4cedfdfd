// The kernel allocator behind the core's platform seam. The pool is chosen at
// every request from module parameter 1: 1 takes paged pool with tag "ZQPP",
// 0 and 2 the default non-paged type with tag "ZQNP". Every request asks for
// a zeroed block; where the system does not report pool zeroing the block is
// cleared here, so every block handed out reads as zeros.
//
// Parameter 1 may change while blocks live, so a block cannot be released by
// the parameter's current value: each block starts with a small header that
// remembers its tag, and the release uses it. The header also keeps the size,
// which the pool does not offer back and reallocation needs, and links the
// block into the driver's list of live blocks: should DriverEntry fail after
// OpenSSL's set-up took blocks, cleaning up OpenSSL does not give back what a
// half-done set-up took, and the list lets the driver return it all.
#include <cstring>

#include "zq_kernel_pool.h"
#include "zq_module_state.h"
#include "zq_platform.h"
#include "zq_wipe.h"

namespace {

struct alignas(16) BlockHeader {
    uint32_t tag;
    uint32_t reserved;
    uint64_t size;  // bytes behind the header
    BlockHeader* prev;
    BlockHeader* next;
};
static_assert(sizeof(BlockHeader) == 32, "headers keep the blocks 16-byte aligned");

// The list of live blocks, under a lock built from interlocked operations: the
// allocator may run where a waiting lock is not allowed.
BlockHeader* g_blocks = nullptr;
volatile LONG g_blocksLock = 0;

void LockBlocks() {
    while (InterlockedCompareExchange(&g_blocksLock, 1, 0) != 0) __builtin_ia32_pause();
}
void UnlockBlocks() { InterlockedCompareExchange(&g_blocksLock, 0, 1); }

void Link(BlockHeader* h) {
    LockBlocks();
    h->prev = nullptr;
    h->next = g_blocks;
    if (g_blocks != nullptr) g_blocks->prev = h;
    g_blocks = h;
    UnlockBlocks();
}

void Unlink(BlockHeader* h) {
    LockBlocks();
    if (h->prev != nullptr) h->prev->next = h->next;
    else g_blocks = h->next;
    if (h->next != nullptr) h->next->prev = h->prev;
    UnlockBlocks();
}

bool g_nxPool = false;
bool g_poolZeroing = false;

// The pool counts in a signed 32-bit request; nothing larger is asked for.
constexpr size_t kLargestRequest = 0x7FFFFFFFu - sizeof(BlockHeader);

BlockHeader* HeaderOf(void* p) { return static_cast<BlockHeader*>(p) - 1; }

}  // namespace

namespace zq {
namespace kernel {

void SetPoolProbes(bool nxPool, bool poolZeroing) {
    g_nxPool = nxPool;
    g_poolZeroing = poolZeroing;
}
bool NxPool() { return g_nxPool; }
bool PoolZeroing() { return g_poolZeroing; }
POOL_TYPE DefaultNonPagedType() { return g_nxPool ? NonPagedPoolNx : NonPagedPool; }

void ReleaseEveryPoolBlock() {
    for (;;) {
        LockBlocks();
        BlockHeader* h = g_blocks;
        UnlockBlocks();
        if (h == nullptr) return;
        ZQ_platform_free(h + 1);
    }
}

}  // namespace kernel
}  // namespace zq

void* ZQ_platform_alloc(size_t size) {
    if (size == 0 || size > kLargestRequest) return nullptr;
    const bool paged = zq::module::RsaSwitch() == 1;
    const POOL_TYPE type = (paged ? PagedPool : zq::kernel::DefaultNonPagedType()) | POOL_ZERO_ALLOCATION;
    const uint32_t tag = paged ? zq::kernel::kTagPaged : zq::kernel::kTagNonPaged;
    const size_t total = size + sizeof(BlockHeader);
    void* block = ExAllocatePoolWithTag(type, total, tag);
    if (block == nullptr) return nullptr;
    if (!g_poolZeroing) std::memset(block, 0, total);
    auto* header = static_cast<BlockHeader*>(block);
    header->tag = tag;
    header->reserved = 0;
    header->size = size;
    Link(header);
    return header + 1;
}

void ZQ_platform_free(void* p) {
    if (p == nullptr) return;
    BlockHeader* header = HeaderOf(p);
    Unlink(header);
    ExFreePoolWithTag(header, header->tag);
}

// The pool has no reallocation: a new block under the current parameter, the
// contents moved, the old block wiped (it may hold key material) and released
// with its own tag. On failure the old block stays as it was.
void* ZQ_platform_realloc(void* p, size_t size) {
    if (p == nullptr) return ZQ_platform_alloc(size);
    if (size == 0) {
        ZQ_platform_free(p);
        return nullptr;
    }
    void* moved = ZQ_platform_alloc(size);
    if (moved == nullptr) return nullptr;
    const size_t old = static_cast<size_t>(HeaderOf(p)->size);
    std::memcpy(moved, p, old < size ? old : size);
    ZQ_wipe(p, old);
    ZQ_platform_free(p);
    return moved;
}
