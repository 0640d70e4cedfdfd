// The shared context frame, driven with a small family of its own: size
// negotiation, zeroing, sealing, each validation rule, and the wipe.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zq_context.h"
#include "zq_ct_compare.h"
#include "zq_wipe.h"

namespace {

// The head lies at the start of the buffer, and object and foot hold absolute addresses into that
// same buffer. With 8-byte pointers it takes 32 bytes, so the body starts at offset 32.
struct TestHead {
    uint32_t headTag;
    uint32_t headSize;
    uint32_t totalSize;
    uint32_t extra;
    void* object;
    void* foot;
};

// The offsets tell the shared frame code where this head keeps totalSize, object and foot. headTag
// and headSize are passed without an offset, so moving those two members is not covered by this
// table.
constexpr zq::ContextFamily kFamily{0x54535448u, 0x54535446u, sizeof(TestHead), offsetof(TestHead, totalSize),
                                    offsetof(TestHead, object), offsetof(TestHead, foot)};
// Head, 24 bytes of body and the 4-byte foot tag: with 8-byte pointers 32 + 24 + 4 = 60, which
// puts the foot tag at offset 56.
constexpr uint32_t kRequired = sizeof(TestHead) + 24 + 4;

// After Build the handle points into this object's own buffer, so a Built must stay where it is
// while the handle is in use.
struct Built {
    alignas(16) uint8_t buffer[256];
    void* handle = nullptr;
};

// Runs the steps of a create in order: check the size, zero, seal, publish. A fatal assertion
// leaves only Build, not the calling test, and the handle then stays null.
void Build(Built& b) {
    std::memset(b.buffer, 0x5A, sizeof b.buffer);
    uint32_t size = sizeof b.buffer;
    ASSERT_EQ(ZQ_S_OK, zq::ContextCheckSize(kRequired, b.buffer, &size));
    // Only the first kRequired bytes are zeroed, so the 0x5A fill behind them survives and later
    // shows any write past the context.
    zq::ContextZero(b.buffer, kRequired);
    zq::ContextSeal(kFamily, b.buffer, kRequired, b.buffer + sizeof(TestHead));
    TestHead* h;
    ASSERT_EQ(ZQ_S_OK, zq::ContextPublish(b.buffer, kRequired, &size, &h));
    EXPECT_EQ(size, kRequired);
    b.handle = h;
}

TEST(ContextFrame, SizeNegotiation) {
    uint32_t size = 0;
    EXPECT_EQ(ZQ_E_BUFFER_TOO_SMALL, zq::ContextCheckSize(kRequired, nullptr, &size));
    EXPECT_EQ(size, kRequired);
    uint8_t buf[kRequired];
    // One byte short must be refused like the null query, and the needed size must again replace
    // the value passed in.
    size = kRequired - 1;
    EXPECT_EQ(ZQ_E_BUFFER_TOO_SMALL, zq::ContextCheckSize(kRequired, buf, &size));
    EXPECT_EQ(size, kRequired);
    size = kRequired;
    EXPECT_EQ(ZQ_S_OK, zq::ContextCheckSize(kRequired, buf, &size));
}

TEST(ContextFrame, SealedContextValidatesAndBytesBehindAreUntouched) {
    Built b;
    Build(b);
    EXPECT_EQ(ZQ_S_OK, zq::ContextValidate(kFamily, b.handle));
    EXPECT_EQ(zq::ContextTotalSize(kFamily, b.handle), kRequired);
    EXPECT_EQ(zq::ContextObject(kFamily, b.handle), b.buffer + sizeof(TestHead));
    uint32_t foot;
    // The foot tag is the last four bytes of the context, directly behind the body; copying it out
    // avoids reading the byte buffer through a uint32_t pointer.
    std::memcpy(&foot, b.buffer + kRequired - 4, 4);
    EXPECT_EQ(foot, kFamily.footTag);
    for (size_t i = kRequired; i < sizeof b.buffer; ++i) ASSERT_EQ(b.buffer[i], 0x5A);
}

// Each row damages one thing; every one must be refused.
TEST(ContextFrame, EveryValidationRule) {
    struct Damage {
        const char* what;
        void (*apply)(Built&);
    };
    const Damage rows[] = {
        {"head tag", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->headTag ^= 1; }},
        {"head size", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->headSize += 8; }},
        {"null foot", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->foot = nullptr; }},
        {"foot inside head", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->foot = b.buffer + 4; }},
        {"total size", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->totalSize += 4; }},
        {"foot tag", [](Built& b) { b.buffer[kRequired - 1] ^= 0x80; }},
        {"null object", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->object = nullptr; }},
        {"object inside head", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->object = b.buffer + 8; }},
        {"object at foot", [](Built& b) {
             // The foot's address is the first one past the body, so this row tests the upper edge
             // of the range for object.
             auto* h = reinterpret_cast<TestHead*>(b.buffer);
             h->object = h->foot;
         }},
        // Inside the body but not where the family places it.
        {"object moved by 1", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->object = b.buffer + sizeof(TestHead) + 1; }},
        {"object moved by 8", [](Built& b) { reinterpret_cast<TestHead*>(b.buffer)->object = b.buffer + sizeof(TestHead) + 8; }},
    };
    // Each row gets a newly built context, so one row's damage cannot cause the refusal expected
    // of the next. The damage goes in through the buffer and is seen through the handle.
    for (const Damage& d : rows) {
        Built b;
        Build(b);
        d.apply(b);
        EXPECT_EQ(ZQ_E_INVALID_ARG, zq::ContextValidate(kFamily, b.handle)) << d.what;
    }
    EXPECT_EQ(ZQ_E_INVALID_ARG, zq::ContextValidate(kFamily, nullptr));
}

// The total must match exactly: a context is refused both for 4 bytes more and for 4 bytes less
// than it holds.
TEST(ContextFrame, TotalSizeOfTheHeldObject) {
    Built b;
    Build(b);
    EXPECT_TRUE(zq::ContextHasTotal(kFamily, b.handle, kRequired));
    EXPECT_FALSE(zq::ContextHasTotal(kFamily, b.handle, kRequired + 4));
    EXPECT_FALSE(zq::ContextHasTotal(kFamily, b.handle, kRequired - 4));
}

// Byte ranges: (offset a, length a, offset b, length b, overlap?, shifted?).
TEST(ContextFrame, RangesOverlap) {
    // The alignment matters further down, where offsets 8 and 40 are used as a uint32_t and a
    // pointer.
    alignas(16) static uint8_t m[64];
    const struct {
        size_t a, aLength, b, bLength;
        bool overlap, shifted;
    } rows[] = {
        {0, 16, 16, 16, false, false},  // adjacent
        {16, 16, 0, 16, false, false},
        {0, 17, 16, 16, true, true},
        {16, 16, 0, 17, true, true},
        {0, 16, 0, 16, true, false},    // the same range: in place
        {0, 32, 8, 4, true, true},      // one inside the other
        {8, 4, 0, 32, true, true},
        {0, 0, 0, 16, false, false},    // empty ranges share nothing
        {4, 16, 4, 0, false, false},
        {0, 16, 15, 1, true, true},
    };
    // Ranges are half open: lengths 16 at 0 and 16 at 16 only touch, while length 17 at 0 shares
    // byte 16. The shifted form also leaves out the case where both ranges are the same.
    for (const auto& r : rows) {
        EXPECT_EQ(r.overlap, zq::RangesOverlap(m + r.a, r.aLength, m + r.b, r.bLength)) << r.a << "+" << r.aLength << " " << r.b << "+" << r.bLength;
        EXPECT_EQ(r.shifted, zq::RangesOverlapShifted(m + r.a, r.aLength, m + r.b, r.bLength)) << r.a << " " << r.b;
    }
    // A cipher's input and output, both of one length: (shift, length, shifted overlap?).
    const struct {
        int shift;
        size_t length;
        bool shifted;
    } same[] = {{0, 16, false}, {1, 1, false}, {-1, 1, false}, {1, 2, true}, {15, 16, true}, {-15, 16, true},
                {16, 16, false}, {-16, 16, false}, {0, 0, false}, {3, 0, false}};
    // Starting at offset 24 keeps each pair inside m: shift -16 begins at 8, and shift 16 with
    // length 16 ends at 56.
    for (const auto& r : same)
        EXPECT_EQ(r.shifted, zq::SameLengthRangesOverlapShifted(m + 24, m + 24 + r.shift, r.length)) << r.shift << " " << r.length;
    // A range that reaches the very top of the address space.
    const void* top = reinterpret_cast<const void*>(UINTPTR_MAX - 15);
    // top + 16 wraps to 0, so a test that compared computed end addresses would miss the shared
    // last byte.
    EXPECT_TRUE(zq::RangesOverlap(top, 16, reinterpret_cast<const void*>(UINTPTR_MAX), 1));
    EXPECT_FALSE(zq::RangesOverlap(top, 16, m, sizeof m));
    // The outputs of a create: inside the bytes to be zeroed or not.
    uint32_t* size = reinterpret_cast<uint32_t*>(m + 8);
    void** out = reinterpret_cast<void**>(m + 40);
    void* handle = nullptr;
    uint32_t outside = 0;
    // Zeroing 32 bytes would cover the size at offset 8; 48 bytes would cover the handle slot at
    // 40 to 47 (with 8-byte pointers); 8 bytes reach neither output.
    EXPECT_FALSE(zq::ContextOutputsClear(m, 32, size, &handle));
    EXPECT_FALSE(zq::ContextOutputsClear(m, 48, &outside, out));
    EXPECT_TRUE(zq::ContextOutputsClear(m, 8, &outside, out));
}

TEST(ContextFrame, CopyAtAnotherAddressIsRefused) {
    Built a;
    Build(a);
    Built b;
    std::memcpy(b.buffer, a.buffer, sizeof a.buffer);
    // The copied bytes are identical, but their object and foot still point into a.buffer, so the
    // head does not match its new address.
    EXPECT_EQ(ZQ_E_INVALID_ARG, zq::ContextValidate(kFamily, b.buffer));
}

TEST(ContextFrame, WipeClearsExactlyTheContext) {
    Built b;
    Build(b);
    zq::ContextWipe(kFamily, b.handle);
    for (size_t i = 0; i < kRequired; ++i) ASSERT_EQ(b.buffer[i], 0) << i;
    for (size_t i = kRequired; i < sizeof b.buffer; ++i) ASSERT_EQ(b.buffer[i], 0x5A);
    // The buffer still belongs to b, so the old handle can be read, but the wiped head must no
    // longer validate.
    EXPECT_EQ(ZQ_E_INVALID_ARG, zq::ContextValidate(kFamily, b.handle));
}

TEST(ContextFrame, ConstantTimeCompare) {
    const uint8_t a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 6};
    EXPECT_EQ(1, ZQ_ct_equal(a, a, 5));
    EXPECT_EQ(0, ZQ_ct_equal(a, b, 5));
    // The arrays differ only in their last byte, so stopping one byte earlier makes them equal.
    // The word compare below works the same way, with its length in bytes: 8 sees the difference,
    // 4 does not.
    EXPECT_EQ(1, ZQ_ct_equal(a, b, 4));
    const uint8_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8}, v[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    EXPECT_TRUE(zq::CtEqualWords(w, w, 8));
    EXPECT_FALSE(zq::CtEqualWords(w, v, 8));
    EXPECT_TRUE(zq::CtEqualWords(w, v, 4));
}

}  // namespace
