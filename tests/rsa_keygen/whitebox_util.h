// Helpers of the key-generation white-box tests: RNG contexts through the
// core's slots, and a scripted random source that hands out given bytes and
// records how it was called.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "rng/zq_drbg.h"
#include "rng/zq_rng_interface.h"
#include "rng/zq_rng_slots.h"
#include "zq_layout.h"
#include "zq_module_state.h"

namespace keygentest {

using Bytes = std::vector<uint8_t>;

inline Bytes Distinct(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// A Hash_DRBG SHA-256 context in normal mode (64 bytes of entropy: the
// reference block and the 32 the mechanism receives).
struct Context {
    Bytes buffer;
    ZqRngContext* h = nullptr;
    ZQ_RESULT Create(uint8_t seed = 1) {
        const Bytes e = Distinct(64, seed), n = Distinct(16, 0x80);
        uint32_t size = 0;
        ZQ_RESULT r = CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), 64, n.data(), 16, nullptr, 0, nullptr,
                                      &size, &h);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
        buffer.assign(size, 0);
        return CryptoRngCreate(ZQ_RNG_HASH_SHA2, 256, e.data(), 64, n.data(), 16, nullptr, 0, buffer.data(), &size,
                               &h);
    }
    zq::rng::Drbg* drbg() { return reinterpret_cast<zq::rng::Drbg*>(buffer.data() + zq::layout::kRngHeadSize); }
    uint32_t Counter() {
        uint32_t v = 0;
        EXPECT_EQ(ZQ_S_OK, CryptoRngGetInfo(h, ZQ_RNG_INFO_RESEED_COUNTER, &v));
        return v;
    }
    Bytes Draw(uint32_t n) {
        Bytes out(n);
        EXPECT_EQ(ZQ_S_OK, CryptoRngGenerate(h, nullptr, 0, n, out.data(), nullptr));
        return out;
    }
};

// A random source that returns its script byte by byte (0 once it runs out).
struct Script {
    RngInterface rng;  // first, so the record's context is the script itself
    Bytes bytes;
    size_t pos = 0;
    int addResult = 1;
    std::vector<int> adds;         // length offered to Add, per call
    std::vector<double> entropy;   // entropy estimate offered to Add
    std::vector<int> strong;       // lengths drawn through Bytes
    std::vector<int> pseudo;       // lengths drawn through PseudoBytes
    std::vector<char> order;       // 'a' add, 's' strong, 'p' pseudo

    explicit Script(Bytes b = {}) : bytes(std::move(b)) {
        rng = RngInterface{this, nullptr, &Strong, nullptr, &Add, &Pseudo, nullptr};
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;
    static Script* Of(RngInterface* r) { return static_cast<Script*>(r->context); }
    static int Fill(Script* s, unsigned char* out, int length) {
        if (s->pos + static_cast<size_t>(length) > s->bytes.size()) return 0;
        std::memcpy(out, s->bytes.data() + s->pos, static_cast<size_t>(length));
        s->pos += static_cast<size_t>(length);
        return 1;
    }
    static int Strong(RngInterface* r, unsigned char* out, int length) {
        Of(r)->strong.push_back(length);
        Of(r)->order.push_back('s');
        return Fill(Of(r), out, length);
    }
    static int Pseudo(RngInterface* r, unsigned char* out, int length) {
        Of(r)->pseudo.push_back(length);
        Of(r)->order.push_back('p');
        return Fill(Of(r), out, length);
    }
    static int Add(RngInterface* r, const void*, int length, double e) {
        Of(r)->adds.push_back(length);
        Of(r)->entropy.push_back(e);
        Of(r)->order.push_back('a');
        return Of(r)->addResult;
    }
};

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize()); }
    void TearDown() override { zq::module::CoreUninitialize(); }
};

}  // namespace keygentest
