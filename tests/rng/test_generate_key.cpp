// CryptoCipherGenerateKey: the key bytes are what the RNG context draws
// (checked against a twin context with the same seed), cut to 56 bits per
// AES key, and accepted by CryptoCipherCreate.
#include <cstring>

#include "rng_test_util.h"

namespace {

using rngtest::RngContext;
using zqtest::Bytes;

// Two HMAC generators with identical seeds run in step: one feeds the key generation, the other is
// drawn from directly, and its output with the cut bytes zeroed is the expected key. The streams
// stay equal while both are asked for the same lengths in the same order. The second test covers
// refused arguments and the order in which they are checked, with the reported length showing how
// far a call got.
Bytes Distinct(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i);
    return b;
}

class GenerateKey : public zqtest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_ZQ(ZQ_S_OK, rng_.Create(T(), ZQ_RNG_HMAC_SHA2, 256, Distinct(64, 1), Distinct(16, 0x80)));
        ASSERT_ZQ(ZQ_S_OK, twin_.Create(T(), ZQ_RNG_HMAC_SHA2, 256, Distinct(64, 1), Distinct(16, 0x80)));
    }
    RngContext rng_, twin_;
};

TEST_F(GenerateKey, DrawsAndLimits) {
    const struct {
        uint32_t mode, bits, keySize;
        // Seven bytes, or 56 bits, stay random at the end of each AES key: 16 - 7 = 9 leading zero
        // bytes at 128 bits, 32 - 7 = 25 at 256. XTS takes two keys, so the range appears a second
        // time, from 16 or from 32.
        std::vector<std::pair<size_t, size_t>> zero;  // [from, to) ranges that must be zero
    } rows[] = {
        {ZQ_CIPHER_MODE_XTS, 128, 32, {{0, 9}, {16, 25}}}, {ZQ_CIPHER_MODE_ECB, 256, 32, {{0, 25}}},
        {ZQ_CIPHER_MODE_CBC, 128, 16, {{0, 9}}},           {ZQ_CIPHER_MODE_XTS, 256, 64, {{0, 25}, {32, 57}}},
        {ZQ_CIPHER_MODE_CFB8, 128, 16, {{0, 9}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.mode) + "/" + std::to_string(row.bits));
        Bytes key(64, 0xEE);
        uint32_t length = 64;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherGenerateKey(ZQ_CIPHER_AES, row.mode, row.bits, rng_.get(), key.data(), &length));
        ASSERT_EQ(row.keySize, length);
        for (size_t i = row.keySize; i < key.size(); ++i) ASSERT_EQ(0xEE, key[i]) << "written beyond the key at " << i;
        Bytes drawn;
        // One request covers the whole key, both XTS halves included; two shorter requests would
        // give other bytes, as HMAC_DRBG updates its state after every generate. The draw also
        // brings the twin level with rng_ for the next row.
        ASSERT_ZQ(ZQ_S_OK, twin_.Generate(row.keySize, drawn));
        for (const auto& z : row.zero) std::memset(drawn.data() + z.first, 0, z.second - z.first);
        key.resize(row.keySize);
        EXPECT_EQ(zqtest::ToHex(drawn), zqtest::ToHex(key));

        // The generated key is accepted by a cipher context of that descriptor.
        uint32_t size = 0;
        ZqCipherContext* c = nullptr;
        ASSERT_ZQ(ZQ_E_BUFFER_TOO_SMALL,
                  T().CryptoCipherCreate(ZQ_CIPHER_AES, row.mode, row.bits, key.data(), length, nullptr, &size, &c));
        std::vector<uint8_t> buffer(size);
        ASSERT_ZQ(ZQ_S_OK, T().CryptoCipherCreate(ZQ_CIPHER_AES, row.mode, row.bits, key.data(), length,
                                                  buffer.data(), &size, &c));
        EXPECT_ZQ(ZQ_S_OK, T().CryptoCipherDestroy(c));
    }
}

TEST_F(GenerateKey, Arguments) {
    uint8_t key[32];
    uint32_t length = 0;
    // Zero-filled but as large as a real context, so a check that reads the frame fields stays
    // inside the buffer and has to refuse it for its contents.
    std::vector<uint8_t> foreign(rng_.buffer().size(), 0);
    const struct {
        const char* what;
        uint32_t algorithm, mode, bits;
        ZqRngContext* rng;
        uint8_t* out;
        uint32_t capacity;
        ZQ_RESULT expected;
        // 99 marks a row whose length is not compared afterwards.
        uint32_t lengthAfter;
    } rows[] = {
        {"null output", 2, 6, 128, rng_.get(), nullptr, 32, ZQ_E_BUFFER_TOO_SMALL, 32},
        {"short capacity", 2, 2, 256, rng_.get(), key, 31, ZQ_E_BUFFER_TOO_SMALL, 32},
        {"zero capacity reports the size", 2, 1, 128, rng_.get(), key, 0, ZQ_E_BUFFER_TOO_SMALL, 16},
        {"unknown mode", 2, 4, 128, rng_.get(), key, 32, ZQ_E_INVALID_ARG, 99},
        {"AES-192", 2, 2, 192, rng_.get(), key, 32, ZQ_E_INVALID_ARG, 99},
        {"unknown algorithm", 1, 2, 128, rng_.get(), key, 32, ZQ_E_INVALID_ARG, 99},
        {"null RNG context", 2, 2, 128, nullptr, key, 32, ZQ_E_INVALID_ARG, 99},
        {"foreign RNG context", 2, 2, 128, reinterpret_cast<ZqRngContext*>(foreign.data()), key, 32,
         ZQ_E_INVALID_ARG, 99},
        // The descriptor before the size, the size before the RNG context.
        {"unknown mode with a null output", 2, 4, 128, rng_.get(), nullptr, 0, ZQ_E_INVALID_ARG, 0},
        {"null output and null RNG context", 2, 6, 256, nullptr, nullptr, 0, ZQ_E_BUFFER_TOO_SMALL, 64},
    };
    for (const auto& row : rows) {
        // The length takes the capacity in and brings the size out, so it is loaded again for
        // every row. In the last row 0 goes in and 64 comes back although the RNG context is null.
        length = row.capacity;
        EXPECT_ZQ(row.expected, T().CryptoCipherGenerateKey(row.algorithm, row.mode, row.bits, row.rng, row.out, &length))
            << row.what;
        if (row.lengthAfter != 99) {
            EXPECT_EQ(row.lengthAfter, length) << row.what;
        }
    }
    EXPECT_ZQ(ZQ_E_INVALID_ARG, T().CryptoCipherGenerateKey(2, 2, 128, rng_.get(), key, nullptr));
}

}  // namespace
