// RNG contexts damaged or aliased as a careless or hostile caller would:
// every pointer field moved (the generator pointer, the operation table the
// generator is driven through, its digest method and records), the total
// size changed consistently, the head relabelled to another generator,
// inputs inside the buffer a create zeroes, inputs and outputs inside the
// context and the output over the additional input. Each is refused with
// ZQ_E_INVALID_ARG, nothing is written and the context is left as it was.
// And every address: each offset from a 16-byte boundary and a page end.
#include <cstring>
#include <string>

#include "rng_test_util.h"
#include "zq_damage.h"

namespace {

using rngtest::Bytes;
using zqdamage::Arena;
using zqdamage::Probe;

constexpr bool kWord64 = sizeof(void*) == 8;
constexpr size_t kHead = kWord64 ? 48 : 36;
constexpr size_t kFootAt = kWord64 ? 40 : 32;

struct Kind {
    const char* name;
    uint32_t type, bits;
    size_t interior, tables;  // pointer fields of a context
};

// Interior: the head's generator and foot pointers and each digest record's
// state area. Module addresses: the four mechanism operations, and for the
// digest generators the method (twice for HMAC_DRBG: its state and its HMAC
// record) and each record's method and update function.
const Kind kKinds[] = {
    {"Hash_DRBG SHA-1", ZQ_RNG_HASH_SHA1, 160, 3, 7},    {"Hash_DRBG SHA-256", ZQ_RNG_HASH_SHA2, 256, 3, 7},
    {"Hash_DRBG SHA-512", ZQ_RNG_HASH_SHA2, 512, 3, 7},  {"HMAC_DRBG SHA-1", ZQ_RNG_HMAC_SHA1, 160, 5, 12},
    {"HMAC_DRBG SHA-224", ZQ_RNG_HMAC_SHA2, 224, 5, 12}, {"HMAC_DRBG SHA-384", ZQ_RNG_HMAC_SHA2, 384, 5, 12},
    {"CTR_DRBG AES-128", ZQ_RNG_CTR_AES, 128, 2, 4},     {"CTR_DRBG AES-256", ZQ_RNG_CTR_AES, 256, 2, 4},
    {"CTR_DRBG AES-128 df", ZQ_RNG_CTR_AES_DF, 128, 2, 4}, {"CTR_DRBG AES-256 df", ZQ_RNG_CTR_AES_DF, 256, 2, 4},
};

Bytes Distinct(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 3 * i);
    return b;
}

class RngDamage : public zqtest::ModuleTest {
protected:
    struct Inputs {
        Bytes entropy, nonce;
    };
    Inputs InputsFor(const Kind& k, uint8_t seed) {
        RngLimits l;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoRngGetLimits(k.type, k.bits, &l));
        return {Distinct(l.minEntropy, seed), Distinct(l.maxNonce == 0 ? 0 : l.minNonce, static_cast<uint8_t>(seed + 1))};
    }
    uint32_t SizeOf(const Kind& k) {
        uint32_t size = 0;
        ZqRngContext* ctx = nullptr;
        EXPECT_ZQ(ZQ_E_BUFFER_TOO_SMALL,
                  T().CryptoRngCreate(k.type, k.bits, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &size, &ctx));
        return size;
    }
    ZqRngContext* Make(const Kind& k, const Inputs& in, uint8_t* where, uint32_t size) {
        ZqRngContext* ctx = nullptr;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoRngCreate(k.type, k.bits, in.entropy.data(), Len(in.entropy), in.nonce.data(),
                                               Len(in.nonce), nullptr, 0, where, &size, &ctx))
            << k.name;
        return ctx;
    }
    static uint32_t Len(const Bytes& b) { return static_cast<uint32_t>(b.size()); }

    std::vector<Probe> Probes(const Inputs& in, ZqRngContext* const* ctx, Bytes& scratch) {
        const CryptoExportTable& t = T();
        scratch.assign(64, 0);
        uint8_t* out = scratch.data();
        const Inputs* inputs = &in;
        return {
            {"reseed", [=, &t] {
                 return t.CryptoRngReseed(*ctx, inputs->entropy.data(), Len(inputs->entropy), nullptr, 0);
             }},
            {"generate", [=, &t] { return t.CryptoRngGenerate(*ctx, nullptr, 0, 16, out, nullptr); }},
            {"info", [=, &t] { uint32_t v = 0; return t.CryptoRngGetInfo(*ctx, ZQ_RNG_INFO_STRENGTH, &v); }},
            {"cipher key", [=, &t] { uint32_t n = 16; return t.CryptoCipherGenerateKey(2, 1, 128, *ctx, out, &n); }},
            {"destroy", [=, &t] { return t.CryptoRngDestroy(*ctx); }},
        };
    }
};

TEST_F(RngDamage, MovedPointersResizedOrRelabelledAreRefused) {
    Arena arena;
    for (const Kind& k : kKinds) {
        const uint32_t size = SizeOf(k);
        const Inputs in = InputsFor(k, 1), other = InputsFor(k, 0x51);
        uint8_t* pa = arena.At(0, 0, size);
        uint8_t* pb = arena.At(1, 8, size);
        uint8_t* pc = arena.At(2, 0, size);
        ZqRngContext* ca = Make(k, in, pa, size);
        Make(k, in, pb, size);
        Make(k, other, pc, size);
        // A CTR_DRBG's state holds only key schedules and blocks, among them the
        // fixed key of the derivation function: no address lies there.
        const bool ctr = k.type == ZQ_RNG_CTR_AES || k.type == ZQ_RNG_CTR_AES_DF;
        const size_t stateFrom = kHead + (kWord64 ? 104 : 60), opsAt = kHead + (kWord64 ? 1056 : 964);
        const auto fields = zqdamage::PointerFields(pa, pb, pc, size, reinterpret_cast<void*>(T().CryptoRngCreate),
                                                    ctr ? stateFrom : 0, ctr ? opsAt : 0);
        EXPECT_EQ(k.interior, zqdamage::Count(fields, true)) << k.name;
        EXPECT_EQ(k.tables, zqdamage::Count(fields, false)) << k.name;
        Bytes scratch;
        ZqRngContext* handle = ca;
        const auto probes = Probes(in, &handle, scratch);
        zqdamage::ExpectMovedPointersRefused(pa, size, fields, scratch, probes, k.name);
        zqdamage::ExpectResizedRefused(pa, size, 16, kFootAt, scratch, probes, k.name);
        for (const Kind& o : kKinds) {
            if (o.type == k.type && o.bits == k.bits) continue;
            const Bytes saved(pa, pa + 16);
            zqdamage::Put<uint32_t>(pa + 8, o.type);
            zqdamage::Put<uint32_t>(pa + 12, o.bits);
            zqdamage::ExpectRefused(pa, size + 16, scratch, probes, std::string(k.name) + " relabelled " + o.name);
            std::memcpy(pa, saved.data(), saved.size());
        }
        // Undamaged, the context generates what its twin at the other address does.
        Bytes x(32), y(32);
        ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(ca, nullptr, 0, 32, x.data(), nullptr)) << k.name;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(reinterpret_cast<ZqRngContext*>(pb), nullptr, 0, 32, y.data(), nullptr));
        EXPECT_EQ(x, y) << k.name;
    }
}

// The generator's lengths and limits size what it copies and how far it
// reads: each changed in a live context (a little and a lot) is refused.
// Offsets in the generator behind the head, 64-bit and 32-bit layout.
TEST_F(RngDamage, ChangedLengthsAndLimitsAreRefused) {
    constexpr size_t kWord = sizeof(size_t);
    struct Field {
        const char* name;
        size_t at64, at32, width;
        bool ctrOnly;
    };
    const Field kFields[] = {
        {"strength", 8, 8, 4, false},
        {"block length", 16, 12, kWord, false},
        {"max request", 24, 16, kWord, false},
        {"min entropy", 32, 20, kWord, false},
        {"max entropy", 40, 24, kWord, false},
        {"min nonce", 48, 28, kWord, false},
        {"max nonce", 56, 32, kWord, false},
        {"max personalization", 64, 36, kWord, false},
        {"max additional input", 72, 40, kWord, false},
        {"reseed interval", 84, 48, 4, false},
        {"seed length", 88, 52, kWord, false},
        {"status", 96, 56, 4, false},
        {"entropy block length", 1088, 980, kWord, false},
        // CTR_DRBG's state: its key schedule (rounds after the 60 key words),
        // key length, and the derivation function's schedule.
        {"key schedule rounds", 104 + 240, 60 + 240, 4, true},
        {"key length", 104 + 248, 60 + 244, kWord, true},
        {"derivation schedule rounds", 104 + 304 + 240, 60 + 296 + 240, 4, true},
    };
    Arena arena;
    for (const Kind& k : kKinds) {
        const uint32_t size = SizeOf(k);
        const Inputs in = InputsFor(k, 1);
        uint8_t* p = arena.At(0, 0, size);
        ZqRngContext* ctx = Make(k, in, p, size);
        const bool ctr = k.type == ZQ_RNG_CTR_AES || k.type == ZQ_RNG_CTR_AES_DF;
        Bytes scratch;
        const auto probes = Probes(in, &ctx, scratch);
        for (const Field& f : kFields) {
            if (f.ctrOnly && !ctr) continue;
            uint8_t* at = p + kHead + (kWord64 ? f.at64 : f.at32);
            uint64_t original = 0;
            std::memcpy(&original, at, f.width);
            for (uint64_t changed : {original + 0x10000, original ^ 0x80}) {
                std::memcpy(at, &changed, f.width);
                zqdamage::ExpectRefused(p, size, scratch, probes, std::string(k.name) + ", " + f.name);
                std::memcpy(at, &original, f.width);
            }
        }
        Bytes x(32);
        EXPECT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(ctx, nullptr, 0, 32, x.data(), nullptr)) << k.name << " restored";
    }
}

TEST_F(RngDamage, InputsAndOutputsInsideTheContextAreRefused) {
    Arena arena;
    for (const Kind& k : kKinds) {
        const uint32_t size = SizeOf(k);
        const Inputs in = InputsFor(k, 1);
        uint8_t* p = arena.At(0, 0, size + 64);
        ZqRngContext* ctx = Make(k, in, p, size);
        const CryptoExportTable& t = T();
        Bytes scratch(64);
        static const uint8_t kAdin[16] = {4};
        for (size_t at : {size_t(0), size_t(8), kHead + 16, size_t(size / 2), size_t(size) - 16, size_t(size) - 1}) {
            uint8_t* inside = p + at;
            // A u32 output inside the context, at an address its type allows.
            uint32_t* inside32 = reinterpret_cast<uint32_t*>(p + (at & ~size_t(3)));
            const std::vector<Probe> probes = {
                {"generate out", [&] { return t.CryptoRngGenerate(ctx, nullptr, 0, 16, inside, nullptr); }},
                {"generate adin", [&] { return t.CryptoRngGenerate(ctx, inside, 8, 16, scratch.data(), nullptr); }},
                {"generate remaining", [&] {
                     return t.CryptoRngGenerate(ctx, kAdin, 8, 16, scratch.data(), inside32);
                 }},
                {"reseed entropy", [&] { return t.CryptoRngReseed(ctx, inside, Len(in.entropy), nullptr, 0); }},
                {"reseed adin", [&] { return t.CryptoRngReseed(ctx, in.entropy.data(), Len(in.entropy), inside, 8); }},
                {"info value", [&] { return t.CryptoRngGetInfo(ctx, ZQ_RNG_INFO_STRENGTH, inside32); }},
                {"cipher key out", [&] { uint32_t n = 16; return t.CryptoCipherGenerateKey(2, 1, 128, ctx, inside, &n); }},
                {"cipher key length", [&] {
                     return t.CryptoCipherGenerateKey(2, 1, 128, ctx, scratch.data(), inside32);
                 }},
            };
            zqdamage::ExpectRefused(p, size + 64, scratch, probes, std::string(k.name) + " at " + std::to_string(at));
        }
        // The output over the additional input, which HMAC_DRBG reads again after writing.
        for (int shift : {-8, -1, 0, 1, 15}) {
            uint8_t buf[96];
            std::memset(buf, 0x21, sizeof buf);
            const Bytes before(buf, buf + sizeof buf);
            EXPECT_ZQ(ZQ_E_INVALID_ARG, t.CryptoRngGenerate(ctx, buf + 32, 16, 32, buf + 32 + shift, nullptr))
                << k.name << " shift " << shift;
            EXPECT_EQ(before, Bytes(buf, buf + sizeof buf));
        }
        // Creating with an input, the size or the handle inside the bytes to be zeroed.
        uint8_t* q = arena.At(1, 0, size + 64);
        for (size_t at : {size_t(0), kHead, size_t(size) - 8}) {
            std::memset(q, zqdamage::kFill, size + 64);
            std::memcpy(q + at, in.entropy.data(), std::min<size_t>(in.entropy.size(), size + 64 - at));
            const Bytes before(q, q + size + 64);
            uint32_t n = size;
            ZqRngContext* made = nullptr;
            EXPECT_ZQ(ZQ_E_INVALID_ARG, t.CryptoRngCreate(k.type, k.bits, q + at, Len(in.entropy), in.nonce.data(),
                                                          Len(in.nonce), nullptr, 0, q, &n, &made))
                << k.name << " entropy at " << at;
            EXPECT_ZQ(ZQ_E_INVALID_ARG, t.CryptoRngCreate(k.type, k.bits, in.entropy.data(), Len(in.entropy),
                                                          in.nonce.data(), Len(in.nonce), q + at, 4, q, &n, &made))
                << k.name << " personalisation at " << at;
            if (!in.nonce.empty()) {
                EXPECT_ZQ(ZQ_E_INVALID_ARG, t.CryptoRngCreate(k.type, k.bits, in.entropy.data(), Len(in.entropy),
                                                              q + at, Len(in.nonce), nullptr, 0, q, &n, &made))
                    << k.name << " nonce at " << at;
            }
            EXPECT_EQ(before, Bytes(q, q + size + 64)) << k.name;
            uint32_t* sizeInside = reinterpret_cast<uint32_t*>(q + at);
            *sizeInside = size;
            EXPECT_ZQ(ZQ_E_INVALID_ARG, t.CryptoRngCreate(k.type, k.bits, in.entropy.data(), Len(in.entropy),
                                                          in.nonce.data(), Len(in.nonce), nullptr, 0, q, sizeInside, &made))
                << k.name;
            EXPECT_ZQ(ZQ_E_INVALID_ARG,
                      t.CryptoRngCreate(k.type, k.bits, in.entropy.data(), Len(in.entropy), in.nonce.data(),
                                        Len(in.nonce), nullptr, 0, q, &n, reinterpret_cast<ZqRngContext**>(q + at)))
                << k.name;
        }
        EXPECT_ZQ(ZQ_S_OK, t.CryptoRngDestroy(ctx));
    }
}

// Create, generate, reseed, query and destroy at each offset from a 16-byte
// boundary and at a page end: the same output everywhere.
TEST_F(RngDamage, EveryAddress) {
    Arena arena(64 * 1024);
    for (const Kind& k : kKinds) {
        const uint32_t size = SizeOf(k);
        const Inputs in = InputsFor(k, 1), again = InputsFor(k, 0x71);
        Bytes reference;
        for (int place = 0; place <= 16; ++place) {
            const std::string where = std::string(k.name) + (place == 16 ? " at a page end" : " at offset " + std::to_string(place));
            uint8_t* p = place == 16 ? arena.AtPageEnd(size) : arena.At(0, static_cast<size_t>(place), size);
            ZqRngContext* ctx = Make(k, in, p, size);
            ASSERT_NE(nullptr, ctx) << where;
            Bytes out(3 * 40);
            uint32_t remaining = 0;
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(ctx, nullptr, 0, 40, out.data(), &remaining)) << where;
            static const uint8_t kAdin[5] = {1, 2, 3, 4, 5};
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(ctx, kAdin, 5, 40, out.data() + 40, nullptr)) << where;
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngReseed(ctx, again.entropy.data(), Len(again.entropy), kAdin, 5)) << where;
            ASSERT_ZQ(ZQ_S_OK, T().CryptoRngGenerate(ctx, nullptr, 0, 40, out.data() + 80, nullptr)) << where;
            uint32_t counter = 0;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoRngGetInfo(ctx, ZQ_RNG_INFO_RESEED_COUNTER, &counter));
            EXPECT_EQ(2u, counter) << where;
            if (place == 0) reference = out;
            EXPECT_EQ(reference, out) << where;
            EXPECT_ZQ(ZQ_S_OK, T().CryptoRngDestroy(ctx));
            EXPECT_EQ(Bytes(size, 0), Bytes(p, p + size)) << where;
        }
    }
}

}  // namespace
