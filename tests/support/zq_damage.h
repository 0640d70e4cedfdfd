// Tools of the damaged-context and any-address tests: buffers at a chosen
// address (an offset from a 16-byte boundary, or ending exactly at a page
// whose successor is not accessible), the discovery of a context's pointer
// fields, and the check that a damaged context is refused by every slot and
// left as it was.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zq_test_library.h"

namespace zqdamage {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kFill = 0xC3;

// Memory of its own (mmap), followed by one inaccessible page: a slot that
// reads or writes behind a buffer placed at the end faults at once.
class Arena {
public:
    explicit Arena(size_t capacity = 16384) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        size_ = (capacity + page_ - 1) / page_ * page_;
        void* m = mmap(nullptr, size_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            ADD_FAILURE() << "mmap";
            return;
        }
        base_ = static_cast<uint8_t*>(m);
        if (mprotect(base_ + size_, page_, PROT_NONE) != 0) ADD_FAILURE() << "mprotect";
        std::memset(base_, kFill, size_);
    }
    ~Arena() {
        if (base_ != nullptr) munmap(base_, size_ + page_);
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // `length` bytes at an address `offset` (0 to 15) past a 16-byte
    // boundary, `slot` chunks of 4 KiB into the arena; the whole chunk is
    // filled with kFill.
    uint8_t* At(size_t slot, size_t offset, size_t length) {
        uint8_t* p = base_ + slot * 4096 + 64 + offset;
        EXPECT_LE(p + length + 64, base_ + size_);
        std::memset(base_ + slot * 4096, kFill, 4096);
        return p;
    }
    // `length` bytes ending exactly where the inaccessible page begins.
    uint8_t* AtPageEnd(size_t length) {
        uint8_t* p = base_ + size_ - length;
        std::memset(p, kFill, length);
        return p;
    }

private:
    uint8_t* base_ = nullptr;
    size_t size_ = 0;
    size_t page_ = 0;
};

// A pointer-sized field of a context image: one holding an address inside
// the context (interior), or a table, method or function address of the
// module (the same in every context of the kind).
struct Field {
    size_t offset;
    bool interior;
};

inline uintptr_t Word(const uint8_t* p) {
    uintptr_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline const void* ModuleBase(const void* anyFunction) {
    Dl_info info;
    if (dladdr(anyFunction, &info) == 0) return nullptr;
    return info.dli_fbase;
}

// The pointer fields of a context: `a` and `b` are contexts of one kind built
// from the same inputs at different addresses, `c` one built from other
// inputs; `moduleFunction` is any function of the module. A word is an
// interior pointer when it points the same distance into each of the three;
// a module address when it is the same in all three and lies in the module.
// Constant data that is no address (a key schedule of a fixed key) can look
// like one in a 32-bit process: [skipFrom, skipTo) is left out of that search.
inline std::vector<Field> PointerFields(const uint8_t* a, const uint8_t* b, const uint8_t* c, size_t total,
                                        const void* moduleFunction, size_t skipFrom = 0, size_t skipTo = 0) {
    std::vector<Field> fields;
    const void* base = ModuleBase(moduleFunction);
    for (size_t i = 0; i + sizeof(void*) <= total; i += 4) {
        const uintptr_t va = Word(a + i), vb = Word(b + i), vc = Word(c + i);
        const uintptr_t pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b),
                        pc = reinterpret_cast<uintptr_t>(c);
        if (va - pa < total && vb - pb == va - pa && vc - pc == va - pa) {
            fields.push_back({i, true});
            continue;
        }
        if (va != 0 && va == vb && va == vc && (i < skipFrom || i >= skipTo)) {
            Dl_info info;
            if (dladdr(reinterpret_cast<const void*>(va), &info) != 0 && info.dli_fbase == base)
                fields.push_back({i, false});
        }
    }
    return fields;
}

inline size_t Count(const std::vector<Field>& fields, bool interior) {
    size_t n = 0;
    for (const Field& f : fields) n += f.interior == interior;
    return n;
}

// One slot call on the context under test; its outputs go to the scratch
// buffer of the check.
struct Probe {
    const char* name;
    std::function<ZQ_RESULT()> call;
};

// Each probe must answer ZQ_E_INVALID_ARG, leave the `watched` bytes (the
// context and what lies behind it) as they were, and write nothing to
// `scratch`.
inline void ExpectRefused(const uint8_t* watched, size_t length, Bytes& scratch, const std::vector<Probe>& probes,
                          const std::string& what) {
    const Bytes before(watched, watched + length);
    for (const Probe& p : probes) {
        std::memset(scratch.data(), kFill, scratch.size());
        const ZQ_RESULT r = p.call();
        EXPECT_EQ(ZQ_E_INVALID_ARG, r) << what << ": " << p.name << " gave " << zqtest::Describe(r);
        EXPECT_EQ(0, std::memcmp(before.data(), watched, length)) << what << ": " << p.name << " changed the context";
        bool clean = true;
        for (uint8_t x : scratch) clean = clean && x == kFill;
        EXPECT_TRUE(clean) << what << ": " << p.name << " wrote to its output";
    }
}

template <class T>
inline void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Pointer moves tried on every field: a few bytes either way (inside the
// context) and far out of it.
inline std::vector<intptr_t> Moves(size_t total) {
    return {-16, -8, -4, -1, 1, 4, 8, 16, static_cast<intptr_t>(total) + 4096, -65536};
}

// Runs ExpectRefused for every pointer field moved by every move, restoring
// the field after each.
inline void ExpectMovedPointersRefused(uint8_t* ctx, size_t total, const std::vector<Field>& fields, Bytes& scratch,
                                       const std::vector<Probe>& probes, const std::string& what) {
    for (const Field& f : fields) {
        const uintptr_t original = Word(ctx + f.offset);
        for (intptr_t m : Moves(total)) {
            Put<uintptr_t>(ctx + f.offset, original + static_cast<uintptr_t>(m));
            ExpectRefused(ctx, total + 16, scratch, probes,
                          what + (f.interior ? " interior" : " table") + " pointer at " + std::to_string(f.offset) +
                              " moved by " + std::to_string(m));
        }
        Put<uintptr_t>(ctx + f.offset, original);
    }
}

// Total size grown and shrunk with the foot pointer and foot tag moved to
// match (the frame's own arithmetic agrees): the context is refused all the
// same, since its object needs another length. `totalAt` and `footAt` are the
// head offsets of the total size and the foot pointer.
inline void ExpectResizedRefused(uint8_t* ctx, uint32_t total, size_t totalAt, size_t footAt, Bytes& scratch,
                                 const std::vector<Probe>& probes, const std::string& what) {
    const Bytes saved(ctx, ctx + total + 64);
    uint32_t footTag;
    std::memcpy(&footTag, ctx + total - 4, 4);
    for (int64_t delta : {-64, -16, -8, -4, 4, 8, 16, 64}) {
        const uint32_t t = static_cast<uint32_t>(static_cast<int64_t>(total) + delta);
        Put<uint32_t>(ctx + totalAt, t);
        Put<uint8_t*>(ctx + footAt, ctx + t - 4);
        Put<uint32_t>(ctx + t - 4, footTag);
        ExpectRefused(ctx, total + 64, scratch, probes, what + " total size " + std::to_string(t));
        std::memcpy(ctx, saved.data(), saved.size());
    }
}

}  // namespace zqdamage
