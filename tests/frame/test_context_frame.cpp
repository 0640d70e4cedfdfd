// The shared context frame, driven with a small family of its own: size
// negotiation, zeroing, sealing, each validation rule, and the wipe.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zq_context.h"
#include "zq_ct_compare.h"
#include "zq_wipe.h"

namespace {

struct TestHead {
    uint32_t headTag;
    uint32_t headSize;
    uint32_t totalSize;
    uint32_t extra;
    void* object;
    void* foot;
};

constexpr zq::ContextFamily kFamily{0x54535448u, 0x54535446u, sizeof(TestHead), offsetof(TestHead, totalSize),
                                    offsetof(TestHead, object), offsetof(TestHead, foot)};
constexpr uint32_t kRequired = sizeof(TestHead) + 24 + 4;

struct Built {
    alignas(16) uint8_t buffer[256];
    void* handle = nullptr;
};

void Build(Built& b) {
    std::memset(b.buffer, 0x5A, sizeof b.buffer);
    uint32_t size = sizeof b.buffer;
    ASSERT_EQ(ZQ_S_OK, zq::ContextCheckSize(kRequired, b.buffer, &size));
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
             auto* h = reinterpret_cast<TestHead*>(b.buffer);
             h->object = h->foot;
         }},
    };
    for (const Damage& d : rows) {
        Built b;
        Build(b);
        d.apply(b);
        EXPECT_EQ(ZQ_E_INVALID_ARG, zq::ContextValidate(kFamily, b.handle)) << d.what;
    }
    EXPECT_EQ(ZQ_E_INVALID_ARG, zq::ContextValidate(kFamily, nullptr));
}

TEST(ContextFrame, CopyAtAnotherAddressIsRefused) {
    Built a;
    Build(a);
    Built b;
    std::memcpy(b.buffer, a.buffer, sizeof a.buffer);
    EXPECT_EQ(ZQ_E_INVALID_ARG, zq::ContextValidate(kFamily, b.buffer));
}

TEST(ContextFrame, WipeClearsExactlyTheContext) {
    Built b;
    Build(b);
    zq::ContextWipe(kFamily, b.handle);
    for (size_t i = 0; i < kRequired; ++i) ASSERT_EQ(b.buffer[i], 0) << i;
    for (size_t i = kRequired; i < sizeof b.buffer; ++i) ASSERT_EQ(b.buffer[i], 0x5A);
    EXPECT_EQ(ZQ_E_INVALID_ARG, zq::ContextValidate(kFamily, b.handle));
}

TEST(ContextFrame, ConstantTimeCompare) {
    const uint8_t a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 6};
    EXPECT_EQ(1, ZQ_ct_equal(a, a, 5));
    EXPECT_EQ(0, ZQ_ct_equal(a, b, 5));
    EXPECT_EQ(1, ZQ_ct_equal(a, b, 4));
    const uint8_t w[8] = {1, 2, 3, 4, 5, 6, 7, 8}, v[8] = {1, 2, 3, 4, 5, 6, 7, 9};
    EXPECT_TRUE(zq::CtEqualWords(w, w, 8));
    EXPECT_FALSE(zq::CtEqualWords(w, v, 8));
    EXPECT_TRUE(zq::CtEqualWords(w, v, 4));
}

}  // namespace
