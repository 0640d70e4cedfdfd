// The codes and limits of the generators and RNG contexts in normal mode (the
// module's default): argument bounds at create, reseed and generate as
// (setup, call, expected code) rows, the limits record, the information
// selectors, the context frame with the reserved-region rule, and destroy.
#include <cstring>
#include <functional>

#include "rng_test_util.h"

namespace {

using rngtest::RngContext;
using zqtest::Bytes;

// Rows of arguments and expected codes are run through the export table, often on a context built
// fresh for the row, so that one refusal cannot affect the next. Creation comes first, with its
// stuck-entropy test and size negotiation, then calls on a ready context. After a refusal the
// tests also look at the memory: a failed create must leave no usable context, a failed reseed or
// generate must leave the buffer as it was. Later tests edit the frame bytes of a context, take
// the module down and up again, and place contexts at unaligned addresses.
constexpr uint32_t M = 0x7FFFFFF0;

// Distinct bytes: no two blocks of any block length are equal.
Bytes Distinct(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    // Values wrap at 256. The entropy strings made by one call here are far shorter than that, so
    // their bytes are pairwise different.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
    return b;
}
Bytes Repeat(const Bytes& block, size_t times) {
    Bytes b;
    for (size_t i = 0; i < times; ++i) b.insert(b.end(), block.begin(), block.end());
    return b;
}
// The first operand is taken by value, so joining pieces leaves the caller's block unchanged for
// the next row.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RngCodes : public zqtest::ModuleTest {};

struct CreateRow {
    const char* what;
    uint32_t type, bits;
    Bytes entropy, nonce, pers;
    ZQ_RESULT expected;
};

TEST_F(RngCodes, CreateBounds) {
    // The repeated pieces have the generator's own block length, 32 for SHA-256 and 20 for SHA-1;
    // with another length the copies would not line up with the blocks being compared.
    const Bytes block = Distinct(32, 0x40), block20 = Distinct(20, 0x40);
    // The stuck test compares neighbouring blocks, and a partial last block with the start of the
    // one before it. For SHA-1, 20 + 16 = 36 bytes meet the minimum, but the 16-byte tail repeats
    // the first 16 bytes of the block, so the row is refused as stuck. Equal blocks with a
    // different one between them pass.
    const CreateRow rows[] = {
        {"Hash-256 minimum: 32 + one test block", ZQ_RNG_HASH_SHA2, 256, Distinct(64), Distinct(16), {}, ZQ_S_OK},
        {"Hash-256 one byte short", ZQ_RNG_HASH_SHA2, 256, Distinct(63), Distinct(16), {}, ZQ_E_DRBG_ENTROPY_TOO_SHORT},
        {"Hash-256 nonce short", ZQ_RNG_HASH_SHA2, 256, Distinct(64), Distinct(15), {}, ZQ_E_DRBG_NONCE_TOO_SHORT},
        {"two equal blocks", ZQ_RNG_HASH_SHA2, 256, Repeat(block, 2), Distinct(16), {}, ZQ_E_DRBG_ENTROPY_STUCK},
        {"equal blocks later on", ZQ_RNG_HASH_SHA2, 256, Cat(Distinct(32, 0x90), Repeat(block, 2)), Distinct(16), {},
         ZQ_E_DRBG_ENTROPY_STUCK},
        {"tail equal to the start of the last block", ZQ_RNG_HASH_SHA2, 256,
         Cat(Cat(Distinct(32, 0x90), block), Bytes(block.begin(), block.begin() + 5)), Distinct(16), {},
         ZQ_E_DRBG_ENTROPY_STUCK},
        {"tail differs", ZQ_RNG_HASH_SHA2, 256, Cat(Cat(Distinct(32, 0x90), block), Distinct(5, 0x10)), Distinct(16),
         {}, ZQ_S_OK},
        {"equal blocks that are not neighbours", ZQ_RNG_HASH_SHA2, 256, Cat(Cat(block, Distinct(32, 0x90)), block),
         Distinct(16), {}, ZQ_S_OK},
        {"SHA-1 minimum, one block and a tail repeating its start", ZQ_RNG_HASH_SHA1, 160,
         Cat(block20, Bytes(block20.begin(), block20.begin() + 16)), Distinct(8), {}, ZQ_E_DRBG_ENTROPY_STUCK},
        {"HMAC-1: 16 + 20", ZQ_RNG_HMAC_SHA1, 160, Distinct(36), Distinct(8), {}, ZQ_S_OK},
        {"HMAC-1 short", ZQ_RNG_HMAC_SHA1, 160, Distinct(35), Distinct(8), {}, ZQ_E_DRBG_ENTROPY_TOO_SHORT},
        {"CTR-128 no df: exactly 32 + 16", ZQ_RNG_CTR_AES, 128, Distinct(48), {}, Distinct(32), ZQ_S_OK},
        {"CTR-128 no df short", ZQ_RNG_CTR_AES, 128, Distinct(47), {}, {}, ZQ_E_DRBG_ENTROPY_TOO_SHORT},
        {"CTR-128 no df long", ZQ_RNG_CTR_AES, 128, Distinct(49), {}, {}, ZQ_E_DRBG_ENTROPY_TOO_LONG},
        {"CTR no df refuses any nonce", ZQ_RNG_CTR_AES, 256, Distinct(64), Distinct(1), {}, ZQ_E_DRBG_NONCE_TOO_LONG},
        {"CTR-256 no df personalisation 49", ZQ_RNG_CTR_AES, 256, Distinct(64), {}, Distinct(49),
         ZQ_E_DRBG_PERS_TOO_LONG},
        {"CTR-256 df: 32 + 16", ZQ_RNG_CTR_AES_DF, 256, Distinct(48), Distinct(16), Distinct(300), ZQ_S_OK},
        {"CTR-256 df nonce short", ZQ_RNG_CTR_AES_DF, 256, Distinct(48), Distinct(15), {}, ZQ_E_DRBG_NONCE_TOO_SHORT},
        {"unknown: type 2, 160 bits", ZQ_RNG_HASH_SHA2, 160, Distinct(64), Distinct(16), {}, ZQ_E_NOT_IMPLEMENTED},
        {"unknown: type 1, 256 bits", ZQ_RNG_HASH_SHA1, 256, Distinct(64), Distinct(16), {}, ZQ_E_NOT_IMPLEMENTED},
        {"unknown: AES-192", ZQ_RNG_CTR_AES_DF, 192, Distinct(64), Distinct(16), {}, ZQ_E_NOT_IMPLEMENTED},
        {"unknown: type 7", 7, 256, Distinct(64), Distinct(16), {}, ZQ_E_NOT_IMPLEMENTED},
    };
    for (const CreateRow& row : rows) {
        RngContext ctx;
        EXPECT_ZQ(row.expected, ctx.Create(T(), row.type, row.bits, row.entropy, row.nonce, row.pers)) << row.what;
        // Unknown pairs are left out because they are refused before a size is given, so Create
        // returns with its buffer still empty. For the others the raw buffer address is passed,
        // since Create has already set its handle to null.
        if (row.expected < 0 && row.expected != ZQ_E_NOT_IMPLEMENTED) {
            // A failed create leaves no tags: the buffer is no context.
            EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngDestroy(reinterpret_cast<ZqRngContext*>(ctx.buffer().data())))
                << row.what;
        }
    }
}

TEST_F(RngCodes, CreateArgumentsAndSizes) {
    const Bytes e = Distinct(64), n = Distinct(16);
    uint32_t size = 0;
    ZqRngContext* h = nullptr;
    // Unknown pairs are refused before any size negotiation.
    EXPECT_ZQ(ZQ_E_NOT_IMPLEMENTED, T().CryptoRngCreate(2, 160, e.data(), 64, n.data(), 16, nullptr, 0, nullptr, &size, &h));
    EXPECT_EQ(0u, size);
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngCreate(2, 256, e.data(), 64, n.data(), 16, nullptr, 0, nullptr, nullptr, &h));
    // The buffer is null in these three calls too, yet the answer is not the size code: a null
    // input with a nonzero length is refused before the size is negotiated.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngCreate(2, 256, nullptr, 64, n.data(), 16, nullptr, 0, nullptr, &size, &h));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngCreate(2, 256, e.data(), 64, nullptr, 16, nullptr, 0, nullptr, &size, &h));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngCreate(2, 256, e.data(), 64, n.data(), 16, nullptr, 5, nullptr, &size, &h));

    // Sizes: head + generator + state memory + foot.
    const uint32_t head = sizeof(void*) == 8 ? 48 : 36, drbg = sizeof(void*) == 8 ? 1168 : 1052;
    const uint32_t sha256 = sizeof(void*) == 8 ? 120 : 116, sha512 = sizeof(void*) == 8 ? 224 : 220;
    const struct {
        uint32_t type, bits, expected;
    } sizes[] = {{ZQ_RNG_HASH_SHA2, 256, head + drbg + sha256 + 4},
                 {ZQ_RNG_HMAC_SHA2, 256, head + drbg + 3 * sha256 + 4},
                 {ZQ_RNG_HMAC_SHA2, 512, head + drbg + 3 * sha512 + 4},
                 {ZQ_RNG_CTR_AES, 256, head + drbg + 4},
                 {ZQ_RNG_CTR_AES_DF, 128, head + drbg + 4}};
    // Some rows pass seeds that a real create would refuse, such as a 16-byte nonce for CTR
    // without df or 64 bytes of entropy for HMAC-512. They still get the size, so seed lengths are
    // checked after the negotiation.
    for (const auto& s : sizes) {
        size = 0;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL,
                  T().CryptoRngCreate(s.type, s.bits, e.data(), 64, n.data(), 16, nullptr, 0, nullptr, &size, &h));
        EXPECT_EQ(s.expected, size) << s.type << "/" << s.bits;
    }
    // A fixed total guards the sum of the parts: 48 + 1168 + 120 + 4 = 1340.
    if (sizeof(void*) == 8) {
        EXPECT_EQ(1340u, sizes[0].expected);
    }

    // A short size answers the length; a null handle pointer is refused; a
    // longer buffer keeps its bytes beyond the context.
    std::vector<uint8_t> buffer(2000, 0xEE);
    // One byte below the need: 1339 goes in on a 64-bit build and 1340 comes back.
    size = sizes[0].expected - 1;
    EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL,
              T().CryptoRngCreate(2, 256, e.data(), 64, n.data(), 16, nullptr, 0, buffer.data(), &size, &h));
    EXPECT_EQ(sizes[0].expected, size);
    // The length was overwritten with the needed size, so the real capacity is set again. After
    // success it holds the bytes used, not the 2000 offered, and the loops below rely on that as
    // the end of the context.
    size = 2000;
    EXPECT_ZQ(ZQ_E_INVALID_ARG,
              T().CryptoRngCreate(2, 256, e.data(), 64, n.data(), 16, nullptr, 0, buffer.data(), &size, nullptr));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoRngCreate(2, 256, e.data(), 64, n.data(), 16, nullptr, 0, buffer.data(), &size, &h));
    EXPECT_EQ(sizes[0].expected, size);
    EXPECT_EQ(static_cast<void*>(buffer.data()), static_cast<void*>(h));
    for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(0xEE, buffer[i]) << i;

    // Destroy wipes the whole context and nothing behind it; the handle is then no context.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoRngDestroy(h));
    for (size_t i = 0; i < size; ++i) ASSERT_EQ(0, buffer[i]) << i;
    for (size_t i = size; i < buffer.size(); ++i) ASSERT_EQ(0xEE, buffer[i]) << i;
    uint32_t v;
    // The vector still owns the memory, so the old handle can be passed again; it is refused
    // because the wipe cleared what marks a context.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngDestroy(h));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngGetInfo(h, ZQ_RNG_INFO_STRENGTH, &v));
}

// Rows on a ready context; a failing row must leave the context unchanged.
struct CallRow {
    const char* what;
    uint32_t type, bits;
    // One signature for all calls, so that generate and reseed rows with different arguments share
    // the loop below.
    std::function<ZQ_RESULT(const CryptoExportTable&, ZqRngContext*)> call;
    ZQ_RESULT expected;
};

TEST_F(RngCodes, ReseedAndGenerateBounds) {
    // One byte more than the largest request. Static storage keeps it off the stack and lets the
    // lambdas without a capture use it.
    static uint8_t out[65537];
    // stuck is one 32-byte block twice, matching the block length of HMAC with SHA-256. a49 is one
    // byte over the 48 that CTR-256 without df accepts, and the row that allows 48 uses the same
    // bytes.
    const Bytes stuck = Repeat(Distinct(32, 0x20), 2), e64 = Distinct(64, 0x60), a49 = Distinct(49);
    const Bytes ctrNoDf = Distinct(64, 0x61);
    const CallRow rows[] = {
        {"generate 65536", 2, 256, [](auto& t, auto* c) { return t.CryptoRngGenerate(c, nullptr, 0, 65536, out, nullptr); },
         ZQ_S_OK},
        {"generate 65537", 2, 256, [](auto& t, auto* c) { return t.CryptoRngGenerate(c, nullptr, 0, 65537, out, nullptr); },
         ZQ_E_DRBG_REQUEST_TOO_LARGE},
        {"generate 0 bytes", 2, 256, [](auto& t, auto* c) { return t.CryptoRngGenerate(c, nullptr, 0, 0, out, nullptr); },
         ZQ_E_INVALID_ARG},
        {"generate into null", 2, 256, [](auto& t, auto* c) { return t.CryptoRngGenerate(c, nullptr, 0, 16, nullptr, nullptr); },
         ZQ_E_INVALID_ARG},
        {"null additional input with a length", 4, 256,
         [](auto& t, auto* c) { return t.CryptoRngGenerate(c, nullptr, 3, 16, out, nullptr); }, ZQ_E_INVALID_ARG},
        {"CTR-256 no df additional input 49", 5, 256,
         [&](auto& t, auto* c) { return t.CryptoRngGenerate(c, a49.data(), 49, 16, out, nullptr); },
         ZQ_E_DRBG_ADIN_TOO_LONG},
        {"CTR-256 no df additional input 48", 5, 256,
         [&](auto& t, auto* c) { return t.CryptoRngGenerate(c, a49.data(), 48, 16, out, nullptr); }, ZQ_S_OK},
        {"reseed", 4, 256, [&](auto& t, auto* c) { return t.CryptoRngReseed(c, e64.data(), 64, a49.data(), 49); },
         ZQ_S_OK},
        {"reseed short", 4, 256, [&](auto& t, auto* c) { return t.CryptoRngReseed(c, e64.data(), 63, nullptr, 0); },
         ZQ_E_DRBG_ENTROPY_TOO_SHORT},
        {"reseed stuck", 4, 256, [&](auto& t, auto* c) { return t.CryptoRngReseed(c, stuck.data(), 64, nullptr, 0); },
         ZQ_E_DRBG_ENTROPY_STUCK},
        {"reseed null entropy", 4, 256, [](auto& t, auto* c) { return t.CryptoRngReseed(c, nullptr, 64, nullptr, 0); },
         ZQ_E_INVALID_ARG},
        {"reseed null additional input", 4, 256,
         [&](auto& t, auto* c) { return t.CryptoRngReseed(c, e64.data(), 64, nullptr, 1); }, ZQ_E_INVALID_ARG},
        {"CTR-256 no df reseed additional input 49", 5, 256,
         [&](auto& t, auto* c) { return t.CryptoRngReseed(c, ctrNoDf.data(), 64, a49.data(), 49); },
         ZQ_E_DRBG_ADIN_TOO_LONG},
        {"CTR-256 no df reseed long", 5, 256,
         [&](auto& t, auto* c) { return t.CryptoRngReseed(c, ctrNoDf.data(), 65, nullptr, 0); },
         ZQ_E_DRBG_ENTROPY_TOO_LONG},
    };
    for (const CallRow& row : rows) {
        RngContext ctx;
        // 64 bytes of entropy suit all three types used here, normal mode.
        const Bytes nonce = row.type == ZQ_RNG_CTR_AES ? Bytes() : Distinct(16);
        ASSERT_ZQ(ZQ_S_OK, ctx.Create(T(), row.type, row.bits, Distinct(64, 0x30), nonce)) << row.what;
        // A copy of the whole context, counters included, so a refused call that had already
        // advanced or partly reseeded the generator would show. Successful rows are not compared,
        // as they are meant to change it.
        const std::vector<uint8_t> before = ctx.buffer();
        EXPECT_ZQ(row.expected, row.call(T(), ctx.get())) << row.what;
        if (row.expected < 0) {
            EXPECT_TRUE(before == ctx.buffer()) << row.what << ": context changed";
        }
    }
}

// The fields run in the order printed below. The minimum entropy is the seed minimum plus one
// block for the stuck test: 32 + 32 = 64 for SHA-256, 16 + 20 = 36 for SHA-1, 32 + 64 = 96 for
// SHA-512. CTR without df has equal minimum and maximum, 32 + 16 = 48 or 48 + 16 = 64, because its
// seed length is exact; M is the upper bound where no such small limit applies.
TEST_F(RngCodes, LimitsRecord) {
    const struct {
        uint32_t type, bits;
        RngLimits expected;
    } rows[] = {
        {ZQ_RNG_HASH_SHA2, 256, {64, M, 16, M, M, M, 32}},  {ZQ_RNG_HASH_SHA1, 160, {36, M, 8, M, M, M, 20}},
        {ZQ_RNG_HASH_SHA2, 224, {52, M, 12, M, M, M, 28}},  {ZQ_RNG_HMAC_SHA2, 512, {96, M, 16, M, M, M, 64}},
        {ZQ_RNG_HMAC_SHA2, 384, {80, M, 16, M, M, M, 48}},  {ZQ_RNG_CTR_AES, 128, {48, 48, 0, 0, 32, 32, 16}},
        {ZQ_RNG_CTR_AES, 256, {64, 64, 0, 0, 48, 48, 16}},  {ZQ_RNG_CTR_AES_DF, 128, {32, M, 8, M, M, M, 16}},
        {ZQ_RNG_CTR_AES_DF, 256, {48, M, 16, M, M, M, 16}},
    };
    for (const auto& row : rows) {
        RngLimits l;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGetLimits(row.type, row.bits, &l));
        // Comparing the record as raw bytes covers all its fields at once; on a mismatch the
        // message prints them one by one.
        EXPECT_EQ(0, std::memcmp(&row.expected, &l, sizeof l))
            << row.type << "/" << row.bits << ": " << l.minEntropy << " " << l.maxEntropy << " " << l.minNonce << " "
            << l.maxNonce << " " << l.maxPersonalization << " " << l.maxAdditionalInput << " " << l.blockLength;
    }
    RngLimits l;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngGetLimits(2, 256, nullptr));
    EXPECT_ZQ(ZQ_E_NOT_IMPLEMENTED, T().CryptoRngGetLimits(4, 160, &l));
    EXPECT_ZQ(ZQ_E_NOT_IMPLEMENTED, T().CryptoRngGetLimits(6, 192, &l));
}

TEST_F(RngCodes, InfoSelectors) {
    RngContext ctx;
    ASSERT_ZQ(ZQ_S_OK, ctx.Create(T(), ZQ_RNG_HASH_SHA2, 256, Distinct(64), Distinct(16)));
    Bytes out;
    uint32_t remaining = 0;
    ASSERT_ZQ(ZQ_S_OK, ctx.Generate(10, out, {}, &remaining));
    // The reseed counter starts at 1 and one generate makes it 2, so 16777216 - 2 = 16777214
    // remain. Rows 4 and 5 below read the same limit and counter separately, and must agree with
    // this.
    EXPECT_EQ((1u << 24) - 2, remaining);
    const struct {
        uint32_t selector, value;
    } rows[] = {{3, 256}, {4, 1u << 24}, {5, 2}, {6, 32}, {7, M}, {8, 16}, {9, M}, {10, M}, {11, M}, {12, 32}};
    for (const auto& row : rows) {
        // Cleared before each query, so a selector that reports success without writing a value
        // fails the comparison.
        uint32_t v = 0;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoRngGetInfo(ctx.get(), row.selector, &v)) << row.selector;
        EXPECT_EQ(row.value, v) << row.selector;
    }
    uint32_t v;
    // 2 and 13 lie just outside the accepted range of 3 to 12; the others probe its far ends.
    for (uint32_t bad : {0u, 1u, 2u, 13u, 0xFFFFFFFFu})
        EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngGetInfo(ctx.get(), bad, &v)) << bad;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngGetInfo(ctx.get(), 3, nullptr));
}

TEST_F(RngCodes, ContextFrameAndReservedRegion) {
    RngContext ctx;
    ASSERT_ZQ(ZQ_S_OK, ctx.Create(T(), ZQ_RNG_CTR_AES_DF, 128, Distinct(32), Distinct(8)));
    std::vector<uint8_t>& buf = ctx.buffer();
    const size_t head = sizeof(void*) == 8 ? 48 : 36;
    // The reserved size is a 4-byte field at 20, followed by the region pointer at 24 and the
    // generator pointer at 32 on a 64-bit build, or 28 on a 32-bit one.
    const size_t regionPtrAt = 24, generatorAt = 24 + sizeof(void*);
    uint8_t* base = buf.data();
    // Writes all three fields together, so no row inherits a value from the row before. Copying
    // bytes avoids any need for the fields to be aligned.
    auto put = [&](uint32_t size, const uint8_t* region, const uint8_t* generator) {
        std::memcpy(base + 20, &size, 4);
        std::memcpy(base + regionPtrAt, &region, sizeof region);
        std::memcpy(base + generatorAt, &generator, sizeof generator);
    };
    // With a 48-byte head, the region inside the head spans 44 to 60, the one past the generator
    // spans 48 to 64 while the generator stays at 48, and the one that is too long ends at 65 with
    // the generator at 64.
    const struct {
        const char* what;
        uint32_t size;
        ptrdiff_t region;  // offset from the handle, -1 for null
        size_t generator;
        ZQ_RESULT expected;
    } rows[] = {
        {"as created", 0, -1, head, ZQ_S_OK},
        {"size 0 with a pointer", 0, static_cast<ptrdiff_t>(head), head, ZQ_E_INVALID_ARG},
        {"size with a null pointer", 16, -1, head + 16, ZQ_E_INVALID_ARG},
        {"region inside the head", 16, static_cast<ptrdiff_t>(head - 4), head + 16, ZQ_E_INVALID_ARG},
        {"region ends past the generator", 16, static_cast<ptrdiff_t>(head), head, ZQ_E_INVALID_ARG},
        // The generator lies right behind the head in every context the
        // module writes; one moved behind a region is refused like any other
        // moved object, so no reserved region is ever accepted.
        {"region just before a moved generator", 16, static_cast<ptrdiff_t>(head), head + 16, ZQ_E_INVALID_ARG},
        {"region one byte too long", 17, static_cast<ptrdiff_t>(head), head + 16, ZQ_E_INVALID_ARG},
    };
    for (const auto& row : rows) {
        put(row.size, row.region < 0 ? nullptr : base + row.region, base + row.generator);
        uint32_t v;
        EXPECT_ZQ(row.expected, T().CryptoRngGetInfo(ctx.get(), ZQ_RNG_INFO_STRENGTH, &v)) << row.what;
    }
    // Puts back the frame as created; otherwise the checks below would be refused for the last
    // row's fields and prove nothing about the copy or the foot.
    put(0, nullptr, base + head);
    // A byte-for-byte copy at another address is no context; nor is one with a changed foot.
    std::vector<uint8_t> copy = buf;
    uint32_t v;
    Bytes out(16);
    // The copied frame still holds the generator's address in the first buffer, which does not lie
    // behind the copy's own head.
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngGetInfo(reinterpret_cast<ZqRngContext*>(copy.data()), 3, &v));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngGenerate(nullptr, nullptr, 0, 16, out.data(), nullptr));
    // Flips the lowest bit of the last foot byte; the same operation further down restores it.
    buf[buf.size() - 1] ^= 1;
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngGenerate(ctx.get(), nullptr, 0, 16, out.data(), nullptr));
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoRngDestroy(ctx.get()));
    // With the foot whole again the context must work, which shows that the refused destroy wiped
    // nothing. The destructor of ctx needs a valid context as well.
    buf[buf.size() - 1] ^= 1;
    EXPECT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(ctx.get(), nullptr, 0, 16, out.data(), nullptr));
}

TEST_F(RngCodes, NotInitialised) {
    RngContext ctx;
    ASSERT_ZQ(ZQ_S_OK, ctx.Create(T(), ZQ_RNG_HASH_SHA2, 256, Distinct(64), Distinct(16)));
    // The context is left alive on purpose: its bytes stay in the test's vector while the module
    // is down.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoUninitialize());
    Bytes out(8);
    RngLimits l;
    uint32_t v, size = 0;
    ZqRngContext* h;
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoRngGenerate(ctx.get(), nullptr, 0, 8, out.data(), nullptr));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoRngGetInfo(ctx.get(), 3, &v));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoRngGetLimits(2, 256, &l));
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoRngDestroy(ctx.get()));
    // The seed is absent altogether, yet the state of the module is what gets reported, so that
    // check comes before the ones on the arguments.
    EXPECT_ZQ(ZQ_E_NOT_INITIALIZED, T().CryptoRngCreate(2, 256, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &size, &h));
    // Needed for the generate below and for ctx's destructor, whose destroy call is refused while
    // the module is down.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoInitialize());
    // The context survived and works again.
    EXPECT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(ctx.get(), nullptr, 0, 8, out.data(), nullptr));
}

}  // namespace

namespace {

// Caller buffers carry no alignment promise: a context at an odd address
// works and gives what one at an aligned address gives.
TEST_F(RngCodes, UnalignedBuffers) {
    const struct {
        uint32_t type, bits, entropy, nonce;
    } rows[] = {{ZQ_RNG_HASH_SHA2, 512, 96, 16}, {ZQ_RNG_HMAC_SHA2, 256, 64, 16}, {ZQ_RNG_CTR_AES_DF, 256, 48, 16}};
    for (const auto& row : rows) {
        const Bytes e = Distinct(row.entropy, 3), n = Distinct(row.nonce, 0x70), e2 = Distinct(row.entropy, 9);
        Bytes outputs[3];
        // Offset 0 is the aligned reference, 1 breaks every alignment, and 4 suits 32-bit fields
        // but not 64-bit ones.
        const size_t offsets[] = {0, 1, 4};
        for (size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::to_string(row.type) + " at offset " + std::to_string(offsets[k]));
            uint32_t size = 0;
            ZqRngContext* h = nullptr;
            ASSERT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoRngCreate(row.type, row.bits, e.data(), row.entropy, n.data(),
                                                                 row.nonce, nullptr, 0, nullptr, &size, &h));
            // 64-bit elements align the base to 8, so the offset alone decides the misalignment.
            // Two extra words cover both the rounding and the shift: a 1580-byte context takes 197
            // + 2 words, 1592 bytes, and at offset 4 it ends at 1584.
            std::vector<uint64_t> storage(size / 8 + 2);
            uint8_t* buffer = reinterpret_cast<uint8_t*>(storage.data()) + offsets[k];
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngCreate(row.type, row.bits, e.data(), row.entropy, n.data(), row.nonce,
                                                   nullptr, 0, buffer, &size, &h));
            Bytes& o = outputs[k];
            // The first 100 bytes come from before the reseed and the last 100 from after it, so
            // the comparison covers both states.
            o.assign(200, 0);
            uint32_t v = 0;
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(h, nullptr, 0, 100, o.data(), nullptr));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngReseed(h, e2.data(), row.entropy, n.data(), row.nonce));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(h, n.data(), row.nonce, 100, o.data() + 100, nullptr));
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGetInfo(h, ZQ_RNG_INFO_RESEED_COUNTER, &v));
            // The first generate raises the counter to 2, the reseed sets it back to 1 and the
            // second generate makes it 2 again; without the reset it would be 3.
            EXPECT_EQ(2u, v);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngDestroy(h));
            for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(0, buffer[i]) << i;
        }
        // The seeds and calls are the same in all three runs, so a difference can come only from
        // where the buffer lies.
        EXPECT_EQ(zqtest::ToHex(outputs[0]), zqtest::ToHex(outputs[1]));
        EXPECT_EQ(zqtest::ToHex(outputs[0]), zqtest::ToHex(outputs[2]));
    }
}

}  // namespace
