// The generators' counters across their carries: CTR_DRBG's 128-bit V where
// its low word and the whole of it wrap, and Hash_DRBG's data = data + 1 where
// every byte carries. Both are added up without branches on V, so these
// carries are checked against the system's AES and SHA-256 directly.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "rng/zq_drbg.h"
#include "rng/zq_rng_slots.h"
#include "zq_layout.h"
#include "zq_module_state.h"

using namespace zq::rng;

namespace {

using Bytes = std::vector<uint8_t>;

// Generator seeds a context from a fixed pattern and exposes the state inside its buffer, so a
// test can plant a chosen V just below a wrap. The next generate call then has to carry, and its
// output is compared with blocks OpenSSL computes from the same counter values. The order matters:
// create, one discarded generate, plant V, generate again. The fixture initialises the module
// beforehand, because the entry points are called directly here.
struct Generator {
    Bytes buffer;
    ZqRngContext* h = nullptr;
    ZQ_RESULT Create(uint32_t type, uint32_t bits, uint32_t entropyLength, uint32_t nonceLength) {
        Bytes e(entropyLength), n(nonceLength);
        for (size_t i = 0; i < e.size(); ++i) e[i] = static_cast<uint8_t>(i * 7 + 1);
        for (size_t i = 0; i < n.size(); ++i) n[i] = static_cast<uint8_t>(i + 0x80);
        uint32_t size = 0;
        CryptoRngCreate(type, bits, e.data(), entropyLength, n.data(), nonceLength, nullptr, 0, nullptr, &size, &h);
        buffer.assign(size, 0);
        return CryptoRngCreate(type, bits, e.data(), entropyLength, n.empty() ? nullptr : n.data(), nonceLength,
                               nullptr, 0, buffer.data(), &size, &h);
    }
    // Points into the live context, so a write through it changes what the next generate sees.
    // Usable after Create has sized the buffer; it relies on the generator lying right behind the
    // head.
    Drbg* drbg() { return reinterpret_cast<Drbg*>(buffer.data() + zq::layout::kRngHeadSize); }
};

// ECB encrypts every 16-byte block by itself, so a list of counter values goes in and the CTR
// keystream comes out. The input must be whole blocks, as no final call follows.
Bytes AesEcb(const uint8_t* key, size_t keyLength, const Bytes& in) {
    Bytes out(in.size());
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(c, keyLength == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(c);
    return out;
}

class CounterWrap : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize()); }
    void TearDown() override { zq::module::CoreUninitialize(); }
};

TEST_F(CounterWrap, CtrDrbgCountersCarryIntoTheHighWordAndWrapAround) {
    // V before the run; the output blocks are AES(Key, V + 1), AES(Key, V + 2), ...
    struct Case {
        const char* name;
        uint8_t v[16];
    };
    // In six blocks the first case gives ..FE, ..FF and then low word 0 with the high word ending
    // in 09; the second gives all ones, then 0 to 4. In the third the high word is all ones and
    // must stay so while the low word runs from 0x11 to 0x16.
    const Case kCases[] = {
        {"low word wraps inside the run",
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFD}},
        {"whole V wraps inside the run",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"no carry", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}},
    };
    for (uint32_t bits : {128u, 256u})
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " AES-" + std::to_string(bits));
            Generator g;
            ASSERT_EQ(ZQ_S_OK, g.Create(ZQ_RNG_CTR_AES, bits, bits == 128 ? 48 : 64, 0));
            uint8_t out[16 * 6];
            // The first generate takes the output test's reference block.
            ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(g.h, nullptr, 0, 16, out, nullptr));
            CtrDrbgState& s = g.drbg()->state.ctr;
            std::memcpy(s.V, c.v, 16);
            Bytes counters(sizeof out);
            uint8_t v[16];
            std::memcpy(v, c.v, 16);
            for (size_t i = 0; i < 6; ++i) {
                // Big-endian increment: a byte that becomes 0 passes the carry to the byte before
                // it, and any other result ends the loop.
                for (int k = 15; k >= 0 && ++v[k] == 0; --k) {
                }
                std::memcpy(counters.data() + 16 * i, v, 16);
            }
            // Key has to be read before the call below, since a CTR_DRBG generate ends by
            // replacing both Key and V.
            const Bytes want = AesEcb(s.Key, s.keyLength, counters);
            ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(g.h, nullptr, 0, sizeof out, out, nullptr));
            EXPECT_EQ(0, std::memcmp(out, want.data(), sizeof out));
        }
}

TEST_F(CounterWrap, HashDrbgDataCarriesThroughEveryByte) {
    Generator g;
    ASSERT_EQ(ZQ_S_OK, g.Create(ZQ_RNG_HASH_SHA2, 256, 64, 16));
    uint8_t out[64];
    ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(g.h, nullptr, 0, 32, out, nullptr));
    // seedlen 440 bits for SHA-256: V = all ones, so V + 1 wraps to zero.
    const size_t seedLength = 55;
    HashDrbgState& s = g.drbg()->state.hash;
    std::memset(s.V, 0xFF, seedLength);
    // 64 bytes take two SHA-256 digests, so data is incremented once between them: 55 bytes of
    // 0xFF are hashed first, then 55 zero bytes.
    ASSERT_EQ(ZQ_S_OK, CryptoRngGenerate(g.h, nullptr, 0, sizeof out, out, nullptr));
    Bytes first(32), second(32), ones(seedLength, 0xFF), zeros(seedLength, 0);
    unsigned int n = 0;
    EVP_Digest(ones.data(), ones.size(), first.data(), &n, EVP_sha256(), nullptr);
    EVP_Digest(zeros.data(), zeros.size(), second.data(), &n, EVP_sha256(), nullptr);
    EXPECT_EQ(0, std::memcmp(out, first.data(), 32));
    EXPECT_EQ(0, std::memcmp(out + 32, second.data(), 32));
}

}  // namespace
