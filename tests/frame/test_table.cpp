// The export table as a client sees it: header, slot offsets, reserved slots.
#include <dlfcn.h>

#include <cstddef>
#include <cstring>
#include <thread>
#include <vector>

#include "zq_test_library.h"

namespace {

using zqtest::LoadedLibrary;

// Slot 1 starts at byte 8 in both layouts. With 8-byte pointers slot 62 lies at 496 and ends at
// 504; with 4-byte pointers it lies at 252 and ends at 256, the two sizes the header test expects.
size_t SlotOffset(unsigned k) { return sizeof(void*) == 8 ? 8u * k : 4u * (k + 1); }

// Reads a slot by number instead of by member, which also reaches the reserved ones. The pointer's
// bytes are copied out, so no function type is needed.
const void* Slot(const CryptoExportTable* t, unsigned k) {
    const void* p;
    std::memcpy(&p, reinterpret_cast<const uint8_t*>(t) + SlotOffset(k), sizeof p);
    return p;
}

TEST(Table, HeaderSizeVersionAndReservedSlots) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, sizeof(void*) == 8 ? 504u : 256u);
    EXPECT_EQ(t->version, 2u);
    EXPECT_EQ(t->reserved, 0u);
    EXPECT_EQ(Slot(t, 48), nullptr);
    EXPECT_EQ(Slot(t, 49), nullptr);
    EXPECT_EQ(Slot(t, 62), nullptr);
    // The named members lie at the documented offsets.
    EXPECT_EQ(reinterpret_cast<const void*>(t->CryptoGetVersion), Slot(t, 1));
    EXPECT_EQ(reinterpret_cast<const void*>(t->CryptoInitialize), Slot(t, 3));
    EXPECT_EQ(reinterpret_cast<const void*>(t->CryptoGetParameter), Slot(t, 6));
    EXPECT_EQ(reinterpret_cast<const void*>(t->CryptoDigestCreate), Slot(t, 27));
    EXPECT_EQ(reinterpret_cast<const void*>(t->CryptoEcParamsDestroy), Slot(t, 61));
    for (unsigned k = 1; k <= 6; ++k) EXPECT_NE(Slot(t, k), nullptr) << "slot " << k;
}

TEST(Table, TwoCallsOneAddress) {
    LoadedLibrary lib;
    auto get = reinterpret_cast<PFN_CryptoGetExportTable>(dlsym(lib.handle(), "CryptoGetExportTable"));
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(get(), get());
    EXPECT_EQ(get(), lib.table());
}

TEST(Table, VersionAndModuleInfoWorkBeforeInitialise) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    // The start value differs from a plausible version part, so a part left unwritten shows up
    // when it is compared with the module info below.
    uint16_t v[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    EXPECT_ZQ(ZQ_S_OK, t->CryptoGetVersion(&v[0], &v[1], &v[2], &v[3]));
    EXPECT_ZQ(ZQ_S_OK, t->CryptoGetVersion(nullptr, nullptr, nullptr, nullptr));
    uint16_t minorOnly = 0xFFFF;
    EXPECT_ZQ(ZQ_S_OK, t->CryptoGetVersion(nullptr, &minorOnly, nullptr, nullptr));
    EXPECT_EQ(minorOnly, v[1]);

    CryptoModuleInfo info;
    std::memset(&info, 0xAB, sizeof info);
    // The size field is input as well as output: it must hold the record's length before the call,
    // so it is set after the fill pattern.
    info.size = sizeof info;
    ASSERT_ZQ(ZQ_S_OK, t->CryptoGetModuleInfo(&info));
    // The two sizes differ by 4, the growth of one pointer.
    EXPECT_EQ(info.size, sizeof(void*) == 8 ? 22u : 18u);
    EXPECT_EQ(info.flavour, 3u);
    EXPECT_STREQ(info.name, "Weak");
    EXPECT_EQ(info.major, v[0]);
    EXPECT_EQ(info.minor, v[1]);
    EXPECT_EQ(info.build, v[2]);
    EXPECT_EQ(info.revision, v[3]);
}

TEST(Table, ModuleInfoRecordSizes) {
    LoadedLibrary lib;
    const CryptoExportTable* t = lib.table();
    EXPECT_ZQ(ZQ_E_INVALID_ARG, t->CryptoGetModuleInfo(nullptr));

    // One byte short: refused, nothing written, not even the needed length.
    uint8_t shortRec[64];
    std::memset(shortRec, 0xCD, sizeof shortRec);
    // With the 22-byte record this claims 21 bytes. The array itself is 64 bytes long, so a write
    // past the claimed size lands in the pattern and is seen by the loop below.
    const uint32_t shortSize = sizeof(CryptoModuleInfo) - 1;
    std::memcpy(shortRec, &shortSize, 4);
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL, t->CryptoGetModuleInfo(reinterpret_cast<CryptoModuleInfo*>(shortRec)));
    uint32_t after;
    std::memcpy(&after, shortRec, 4);
    EXPECT_EQ(after, shortSize);
    for (size_t i = 4; i < sizeof shortRec; ++i) ASSERT_EQ(shortRec[i], 0xCD) << "byte " << i;

    // A longer record: zeroed behind the fields as far as its size says, size kept.
    uint8_t longRec[80];
    std::memset(longRec, 0xCD, sizeof longRec);
    // With a 22-byte record, bytes 22 to 63 must come back zero and bytes 64 to 79 must keep the
    // pattern, which shows that clearing stops at the claimed size and not at the end of the
    // fields.
    const uint32_t longSize = 64;
    std::memcpy(longRec, &longSize, 4);
    ASSERT_ZQ(ZQ_S_OK, t->CryptoGetModuleInfo(reinterpret_cast<CryptoModuleInfo*>(longRec)));
    std::memcpy(&after, longRec, 4);
    EXPECT_EQ(after, 64u);
    for (size_t i = sizeof(CryptoModuleInfo); i < 64; ++i) ASSERT_EQ(longRec[i], 0) << "byte " << i;
    for (size_t i = 64; i < sizeof longRec; ++i) ASSERT_EQ(longRec[i], 0xCD) << "byte " << i;
}

// Runs first in its own process: many threads race for the first fill.
TEST(FirstFill, ConcurrentFirstCallsSeeOneFilledTable) {
    void* h = dlopen(ZQ_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto get = reinterpret_cast<PFN_CryptoGetExportTable>(dlsym(h, "CryptoGetExportTable"));
    ASSERT_NE(get, nullptr);
    constexpr int kThreads = 32;
    // Both vectors get their full length before a thread starts, and each thread writes its own
    // index only, so no lock is needed and no element moves.
    std::vector<const CryptoExportTable*> seen(kThreads);
    std::vector<uint32_t> sizes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            seen[i] = get();
            // The size is read in the thread, straight after the call returns. Reading it after
            // the joins would miss a table handed out before its fill was finished.
            sizes[i] = seen[i]->size;
        });
    for (auto& th : threads) th.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(sizes[i], sizeof(CryptoExportTable));
    }
    EXPECT_NE(seen[0]->CryptoInitialize, nullptr);
}

}  // namespace
