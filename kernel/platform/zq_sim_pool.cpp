// The simulated pool: every block is tracked with its type, tag and size.
// Releasing with another tag, releasing twice and releasing an address the
// pool never handed out are faults, reported on stderr and counted; blocks
// still live when the image that requested them goes away are leaks.
// Released blocks stay quarantined for a while, so a second release is seen
// as such rather than as the release of a new block at the same address.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zq_sim_state.h"
#include "zqkernel_host.h"

namespace {

// One live allocation, stored in g_live under its address. ExAllocatePoolWithTag fills it in, and
// ExFreePoolWithTag or ReleaseLeakedBlocks erases it. The image base ties the block to the code
// that asked for it.
struct Block {
    uint32_t tag;
    uint32_t type;
    uint64_t size;
    size_t history;  // index in the history, or SIZE_MAX
    const void* imageBase;
};

// Requests beyond this many, 1048576, are still served but no longer recorded; their blocks carry
// SIZE_MAX as history index.
constexpr size_t kHistoryLimit = size_t{1} << 20;
constexpr size_t kQuarantine = 4096;
constexpr uint64_t kLargestBlock = uint64_t{1} << 30;

// Released blocks wait here before their memory goes back to the heap; what
// still waits when the process ends goes back then.
struct QuarantineList : std::deque<void*> {
    ~QuarantineList() {
        for (void* p : *this) std::free(p);
    }
};

// Guards all the pool state below. The helpers in this namespace do not lock, so Quarantine must
// be called with the mutex held.
std::mutex g_mutex;
std::unordered_map<void*, Block> g_live;
QuarantineList g_quarantine;
// Holds the same addresses as g_quarantine, so a release can be checked by hash lookup instead of
// a scan of up to 4096 entries. The two must change together.
std::unordered_set<void*> g_quarantined;
std::vector<ZqkPoolRequest> g_history;
ZqkPoolFaults g_faults{};
uint32_t g_failTag = 0;
uint32_t g_failNth = 0;

// Shows the tag's bytes in memory order, with anything outside printable ASCII as a question mark.
// The terminator has to be stored after the loop, which would turn a zero byte into a question
// mark too.
std::string TagText(uint32_t tag) {
    char s[5];
    std::memcpy(s, &tag, 4);
    for (char& c : s)
        if (c < 0x20 || c > 0x7E) c = '?';
    s[4] = 0;
    return s;
}

bool KnownType(uint32_t type) {
    // Only the zeroing flag is masked off; what remains must equal one of the three types exactly.
    const uint32_t base = type & ~POOL_ZERO_ALLOCATION;
    return base == NonPagedPool || base == PagedPool || base == NonPagedPoolNx;
}

void Quarantine(void* p) {
    g_quarantine.push_back(p);
    g_quarantined.insert(p);
    // The 4097th entry pushes out the oldest. Its address leaves the set before the memory is
    // freed, because malloc may hand the same address out again and a stale entry would make it
    // look released.
    if (g_quarantine.size() > kQuarantine) {
        void* old = g_quarantine.front();
        g_quarantine.pop_front();
        g_quarantined.erase(old);
        std::free(old);
    }
}

const void* ImageOf(const void* address) {
    Dl_info info;
    // dladdr returns 0 on failure, unlike most calls. On success dli_fbase is the load address of
    // the shared object containing the address, the value ReleaseLeakedBlocks compares with.
    if (dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

}  // namespace

extern "C" ZQK_API void* ExAllocatePoolWithTag(POOL_TYPE type, size_t numberOfBytes, uint32_t tag) {
    // The return address has to be read in the exported function itself, where it points into the
    // requesting image; in a helper it could point back into the pool.
    const void* image = ImageOf(__builtin_return_address(0));
    std::lock_guard<std::mutex> lock(g_mutex);
    ZqkPoolRequest entry{tag, type, numberOfBytes, 0, 0, 0, 0};
    bool refuse = false;
    if (!KnownType(type)) {
        ++g_faults.badType;
        std::fprintf(stderr, "zqkernel: pool: request of unknown type 0x%X (tag %s)\n", type, TagText(tag).c_str());
        refuse = true;
    }
    // Counts down matching requests only. Armed with 3, two matching requests pass, the third is
    // refused, and the counter is then 0, which is the disarmed state. A request already refused
    // for its type still counts.
    if (g_failNth != 0 && (g_failTag == 0 || g_failTag == tag)) {
        if (--g_failNth == 0) refuse = true;
    }
    if (numberOfBytes == 0 || numberOfBytes > kLargestBlock) refuse = true;
    void* block = nullptr;
    if (!refuse) block = std::malloc(numberOfBytes);
    if (block != nullptr) {
        entry.granted = 1;
        // The flag alone is not enough: with the setting off, a caller that relies on zeroed
        // memory gets the 0xCD pattern, and the history entry shows zeroed as 0.
        const bool zero = (type & POOL_ZERO_ALLOCATION) != 0 && zqsim::Settings().poolZeroing;
        std::memset(block, zero ? 0 : 0xCD, numberOfBytes);
        entry.zeroed = zero ? 1u : 0u;
        // This is the position the entry gets from the push_back below. It holds because the lock
        // is kept across both steps and nothing is appended between them.
        const size_t index = g_history.size() < kHistoryLimit ? g_history.size() : SIZE_MAX;
        g_live[block] = Block{tag, type, numberOfBytes, index, image};
    }
    // Refused requests are recorded too, with granted left at 0.
    if (g_history.size() < kHistoryLimit) g_history.push_back(entry);
    return block;
}

extern "C" ZQK_API void ExFreePoolWithTag(void* block, uint32_t tag) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_live.find(block);
    // A null block is never in g_live, so it ends up here and is counted as an unknown release.
    if (it == g_live.end()) {
        if (block != nullptr && g_quarantined.count(block) != 0) {
            ++g_faults.doubleRelease;
            std::fprintf(stderr, "zqkernel: pool: block %p released twice (tag %s)\n", block, TagText(tag).c_str());
        } else {
            ++g_faults.unknownRelease;
            std::fprintf(stderr, "zqkernel: pool: release of %p, which the pool did not hand out\n", block);
        }
        return;
    }
    // A wrong tag is reported and counted, but the release still goes through and the history
    // keeps the tag that was given.
    if (it->second.tag != tag) {
        ++g_faults.wrongTag;
        std::fprintf(stderr, "zqkernel: pool: block %p of tag %s released with tag %s\n", block,
                     TagText(it->second.tag).c_str(), TagText(tag).c_str());
    }
    if (it->second.history != SIZE_MAX) {
        g_history[it->second.history].released = 1;
        g_history[it->second.history].releasedTag = tag;
    }
    g_live.erase(it);
    Quarantine(block);
}

namespace zqsim {

size_t ReleaseLeakedBlocks(const void* imageBase, const char* imageName) {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t n = 0;
    for (auto it = g_live.begin(); it != g_live.end();) {
        if (it->second.imageBase != imageBase) {
            ++it;
            continue;
        }
        std::fprintf(stderr, "zqkernel: pool: %s left block %p (tag %s, type 0x%X, %llu bytes)\n", imageName,
                     it->first, TagText(it->second.tag).c_str(), it->second.type,
                     static_cast<unsigned long long>(it->second.size));
        // Freed directly rather than quarantined, so the pool keeps no memory of this address as a
        // released block.
        std::free(it->first);
        it = g_live.erase(it);
        ++n;
    }
    g_faults.leaked += n;
    return n;
}

void ResetPool() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_history.clear();
    // The indices point into the history just cleared. Without this, a later release would write
    // through a stale index into a missing or unrelated entry.
    for (auto& b : g_live) b.second.history = SIZE_MAX;
    g_faults = ZqkPoolFaults{};
    g_failTag = 0;
    g_failNth = 0;
}

}  // namespace zqsim

extern "C" ZQK_HOST_API uint32_t zqk_tag(const char* fourCharacters) {
    uint32_t tag = 0;
    // Copies at most four bytes in memory order; shorter text leaves the rest zero, so "AB" gives
    // 0x4241 on a little-endian machine. Null gives 0, which the query and failure functions take
    // as any tag.
    if (fourCharacters != nullptr) std::memcpy(&tag, fourCharacters, strnlen(fourCharacters, 4));
    return tag;
}

extern "C" ZQK_HOST_API void zqk_pool_fail(uint32_t tag, uint32_t nth) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failTag = tag;
    g_failNth = nth;
}

extern "C" ZQK_HOST_API size_t zqk_pool_live(uint32_t tag, uint32_t type) {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t n = 0;
    for (const auto& b : g_live)
        if ((tag == 0 || b.second.tag == tag) && (type == ZQK_ANY_TYPE || b.second.type == type)) ++n;
    return n;
}

extern "C" ZQK_HOST_API size_t zqk_pool_blocks(uint32_t tag, uint32_t type, ZqkPoolBlock* out, size_t max) {
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t n = 0;
    for (const auto& b : g_live) {
        if ((tag != 0 && b.second.tag != tag) || (type != ZQK_ANY_TYPE && b.second.type != type)) continue;
        // Matches past max are counted but not written, so five matches with max 2 fill two
        // entries and return 5. A null out just counts. The order is that of the hash map, not of
        // allocation.
        if (n < max && out != nullptr)
            out[n] = ZqkPoolBlock{reinterpret_cast<uintptr_t>(b.first), b.second.tag, b.second.type, b.second.size};
        ++n;
    }
    return n;
}

extern "C" ZQK_HOST_API size_t zqk_pool_history(ZqkPoolRequest* out, size_t max) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (size_t i = 0; i < max && i < g_history.size(); ++i) out[i] = g_history[i];
    return g_history.size();
}

extern "C" ZQK_HOST_API void zqk_pool_clear_history(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_history.clear();
    // Blocks requested before the clearing stay live but detached, so their release no longer
    // shows in the history. Fault counters and an armed failure are untouched.
    for (auto& b : g_live) b.second.history = SIZE_MAX;
}

extern "C" ZQK_HOST_API void zqk_pool_faults(ZqkPoolFaults* out) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (out != nullptr) *out = g_faults;
}
