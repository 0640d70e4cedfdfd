// CryptoAsymGenerateKey through the table: the order of its checks and its
// size rule, and keys that the system OpenSSL accepts (RSA_check_key on the
// blob's components, encryption and decryption with them), with the shape the
// generator promises: primes of half the size with their two top bits set,
// p > q, a modulus of the effective size, the requested size as nominal bits.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rsa.h>

#include "keygen_client.h"

namespace {

using keygentest::Blob;
using keygentest::Bn;
using keygentest::BnOf;
using keygentest::BnWord;
using keygentest::Bytes;
using keygentest::HexOf;
using keygentest::Rng;

// Each test gets its own fixture object, and with it an RNG context whose reseed counter still
// reads 1; the tests that compare that counter before and after a generation depend on this.
class KeygenClient : public zqtest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        // With this switch at 0 the generation call answers ZQ_E_DISABLED before it looks at its
        // arguments, so it has to be on before any test generates a key.
        ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
        ASSERT_ZQ(ZQ_S_OK, rng_.Create(T(), 1));
    }
    // Generates into a buffer larger than needed; the bytes behind the
    // written blob must stay as they were.
    Bytes Generate(uint32_t bits, uint32_t e) {
        Bytes out(1024, 0xEE);
        uint32_t size = static_cast<uint32_t>(out.size());
        // A helper that returns a value cannot use the ASSERT macros, so a failure is recorded
        // here and the function carries on. Callers therefore check that the blob parsed before
        // they index its components.
        EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymGenerateKey(ZQ_ALG_RSA, bits, e, rng_.get(), out.data(), &size))
            << bits << " bits, e = " << e;
        // The bound is 56 bytes of headers and lengths plus eight components of full modulus size:
        // 56 + 8 * 64 = 568 for 512 bits and anything above. The written blob may be shorter,
        // because p and q take 32 bytes each and e = 65537 takes 3.
        EXPECT_LE(size, 56 + 8 * ((std::min(bits, 512u) + 7) / 8));
        for (size_t i = size; i < out.size(); ++i) EXPECT_EQ(0xEE, out[i]) << "written beyond the blob at " << i;
        out.resize(size);
        return out;
    }
    Rng rng_;
};

// Rows that break several rules at once show which check comes first. "algorithm 2" also has a
// null buffer and a size of 7, yet gets ZQ_E_INVALID_ARG with the 7 untouched, so the algorithm is
// judged before the size. A null RNG context with capacity 0 gets ZQ_E_BUFFER_TOO_SMALL, so the
// size is judged before the context.
TEST_F(KeygenClient, ChecksAndSizes) {
    Bytes out(600, 0xEE);
    // sizeAfter is the value expected in the size variable after the call. The required size is 56
    // + 8 * ceil(bits / 8), with bits capped at 512: 100 bits give 13 bytes per component and 56 +
    // 104 = 160, while 2048 bits give the same 568 as 512 bits.
    const struct {
        const char* what;
        uint32_t algorithm, bits, e;
        bool rng, buffer, sizePointer;
        uint32_t capacity;
        ZQ_RESULT expected;
        uint32_t sizeAfter;
    } rows[] = {
        {"null size pointer", ZQ_ALG_RSA, 512, 65537, true, true, false, 0, ZQ_E_INVALID_ARG, 0},
        {"algorithm 2", 2, 512, 65537, true, false, true, 7, ZQ_E_INVALID_ARG, 7},
        {"algorithm 0", 0, 512, 65537, true, true, true, 600, ZQ_E_INVALID_ARG, 600},
        {"size query, 512 bits", ZQ_ALG_RSA, 512, 65537, true, false, true, 0, ZQ_E_BUFFER_TOO_SMALL, 568},
        {"size query, 100 bits", ZQ_ALG_RSA, 100, 65537, true, false, true, 600, ZQ_E_BUFFER_TOO_SMALL, 160},
        {"size query, 2048 bits", ZQ_ALG_RSA, 2048, 65537, true, false, true, 0, ZQ_E_BUFFER_TOO_SMALL, 568},
        {"one byte short", ZQ_ALG_RSA, 512, 65537, true, true, true, 567, ZQ_E_BUFFER_TOO_SMALL, 568},
        {"size before the RNG context", ZQ_ALG_RSA, 512, 65537, false, false, true, 0, ZQ_E_BUFFER_TOO_SMALL, 568},
        {"null RNG context", ZQ_ALG_RSA, 512, 65537, false, true, true, 568, ZQ_E_INVALID_ARG, 568},
        {"exponent 0", ZQ_ALG_RSA, 512, 0, true, true, true, 568, ZQ_E_INVALID_ARG, 568},
        {"even exponent", ZQ_ALG_RSA, 512, 65536, true, true, true, 568, ZQ_E_INVALID_ARG, 568},
    };
    for (const auto& row : rows) {
        // In the row with the null size pointer this variable is not handed over, so it must still
        // hold its starting 0.
        uint32_t size = row.capacity;
        EXPECT_ZQ(row.expected, T().CryptoAsymGenerateKey(row.algorithm, row.bits, row.e, row.rng ? rng_.get() : nullptr,
                                                          row.buffer ? out.data() : nullptr,
                                                          row.sizePointer ? &size : nullptr))
            << row.what;
        EXPECT_EQ(row.sizeAfter, size) << row.what;
        EXPECT_EQ(Bytes(600, 0xEE), out) << row.what << ": nothing written";
    }
    // Refused calls draw nothing from the generator.
    EXPECT_EQ(1u, rng_.Info(ZQ_RNG_INFO_RESEED_COUNTER));
    // The RSA switch comes before every argument.
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 0));
    // Algorithm 2 and the null size pointer would each give ZQ_E_INVALID_ARG with the switch on.
    EXPECT_ZQ(ZQ_E_DISABLED, T().CryptoAsymGenerateKey(2, 512, 65537, nullptr, nullptr, nullptr));
    ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
}

// A 512-bit key with e = 65537, checked with the system OpenSSL.
TEST_F(KeygenClient, KeyPairWorksInOpenSsl) {
    const Bytes blob = Generate(512, 65537);
    const Blob b(blob.data(), blob.size());
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(16u, b.headerSize);
    EXPECT_EQ(256u, b.blobType);
    EXPECT_EQ(1u, b.version);
    // The payload size leaves out the 16 header bytes in front of it.
    EXPECT_EQ(blob.size() - 16, b.payloadSize);
    EXPECT_EQ(0x5253414Bu, b.magic);
    EXPECT_EQ(512u, b.bitLength);
    // 65537 is 0x010001, stored big-endian without leading zero bytes.
    EXPECT_EQ((Bytes{0x01, 0x00, 0x01}), b.component[0]);
    // These lengths are fatal checks because the lines below read byte 0 of p and q.
    ASSERT_EQ(64u, b.component[2].size());
    ASSERT_EQ(32u, b.component[3].size());
    ASSERT_EQ(32u, b.component[4].size());
    // With both top bits set, p and q are each at least 3/4 of 2^256, so their product is at least
    // 9/16 of 2^512. That is above 2^511, which gives n its full 512 bits.
    EXPECT_EQ(0xC0, b.component[3][0] & 0xC0) << "two top bits of p";
    EXPECT_EQ(0xC0, b.component[4][0] & 0xC0) << "two top bits of q";
    // Byte vectors compare lexicographically, which matches numeric order here because both
    // numbers are big-endian and 32 bytes long.
    EXPECT_GT(b.component[3], b.component[4]) << "p > q";

    Bn e = b[0], d = b[1], n = b[2], p = b[3], q = b[4], dp = b[5], dq = b[6], qinv = b[7];
    BN_CTX* ctx = BN_CTX_new();
    // BN_check_prime returns 0 for a composite and -1 for an error, so comparing with 1 rejects
    // both.
    EXPECT_EQ(1, BN_check_prime(p.get(), ctx, nullptr));
    EXPECT_EQ(1, BN_check_prime(q.get(), ctx, nullptr));
    // d is the inverse of e modulo (p - 1)(q - 1); the CRT values follow from it.
    Bn p1(BN_dup(p.get())), q1(BN_dup(q.get())), phi(BN_new()), t(BN_new());
    BN_sub_word(p1.get(), 1);
    BN_sub_word(q1.get(), 1);
    BN_mul(phi.get(), p1.get(), q1.get(), ctx);
    BN_mul(t.get(), p.get(), q.get(), ctx);
    EXPECT_EQ(0, BN_cmp(t.get(), n.get())) << "n = p q";
    BN_mod_mul(t.get(), d.get(), e.get(), phi.get(), ctx);
    EXPECT_TRUE(BN_is_one(t.get())) << "d e = 1 mod (p - 1)(q - 1)";
    // The congruence above also holds for d plus any multiple of phi; this bound pins d to the
    // reduced value.
    EXPECT_LT(BN_cmp(d.get(), phi.get()), 0);
    BN_mod(t.get(), d.get(), p1.get(), ctx);
    EXPECT_EQ(0, BN_cmp(t.get(), dp.get())) << "d mod (p - 1)";
    BN_mod(t.get(), d.get(), q1.get(), ctx);
    EXPECT_EQ(0, BN_cmp(t.get(), dq.get())) << "d mod (q - 1)";
    BN_mod_mul(t.get(), qinv.get(), q.get(), p.get(), ctx);
    EXPECT_TRUE(BN_is_one(t.get())) << "q^-1 mod p";
    EXPECT_LT(BN_cmp(qinv.get(), p.get()), 0);
    BN_CTX_free(ctx);

    // The components as an OpenSSL key: its own check, then a round trip.
    RSA* rsa = RSA_new();
    // The setter wants n, e, d while the blob stores e, d, n, hence the indices 2, 0, 1. The set0
    // functions take ownership on success, so the numbers are released to them and RSA_free
    // disposes of them.
    ASSERT_EQ(1, RSA_set0_key(rsa, b[2].release(), b[0].release(), b[1].release()));
    ASSERT_EQ(1, RSA_set0_factors(rsa, b[3].release(), b[4].release()));
    ASSERT_EQ(1, RSA_set0_crt_params(rsa, b[5].release(), b[6].release(), b[7].release()));
    EXPECT_EQ(1, RSA_check_key(rsa));
    // 20 bytes fit both paddings in a 64-byte block: PKCS #1 v1.5 needs 11 bytes of overhead,
    // leaving 53, and OAEP with its default SHA-1 needs 42, leaving 22.
    const Bytes message = keygentest::Pattern(20, 3);
    for (int padding : {RSA_PKCS1_PADDING, RSA_PKCS1_OAEP_PADDING}) {
        Bytes c(64), m(64);
        ASSERT_EQ(64, RSA_public_encrypt(20, message.data(), c.data(), rsa, padding));
        ASSERT_EQ(20, RSA_private_decrypt(64, c.data(), m.data(), rsa, padding));
        m.resize(20);
        EXPECT_EQ(message, m) << "padding " << padding;
    }
    RSA_free(rsa);
}

// The effective size is min(requested, 512); primes of (bits + 1) / 2 and
// bits / 2 bits; the blob's bitLength is the requested size when larger.
TEST_F(KeygenClient, SizesAndExponents) {
    // 513 is just above the cap, so the modulus has 512 bits while bitLength stays 513. Odd sizes
    // split unevenly: 511 gives a p of 256 bits and a q of 255. The last exponent is composite, 3
    // * 5 * 17 * 257 * 65537, and larger than either 32-bit prime, so prime - 1 must avoid all
    // five factors.
    const struct {
        uint32_t bits, e, modulusBits, bitLength;
    } rows[] = {
        {2048, 65537, 512, 2048}, {513, 3, 512, 513}, {511, 17, 511, 511},
        {384, 3, 384, 384},       {257, 65537, 257, 257}, {100, 65537, 100, 100},
        {64, 0xFFFFFFFFu, 64, 64},
    };
    BN_CTX* ctx = BN_CTX_new();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.bits) + " bits, e = " + std::to_string(row.e));
        const Bytes blob = Generate(row.bits, row.e);
        const Blob b(blob.data(), blob.size());
        ASSERT_TRUE(b.ok);
        EXPECT_EQ(row.bitLength, b.bitLength);
        Bn n = b[2], p = b[3], q = b[4], e = b[0];
        EXPECT_EQ(static_cast<int>(row.modulusBits), BN_num_bits(n.get()));
        EXPECT_EQ(static_cast<int>((row.modulusBits + 1) / 2), BN_num_bits(p.get()));
        EXPECT_EQ(static_cast<int>(row.modulusBits / 2), BN_num_bits(q.get()));
        // BN_num_bits already implies the top bit, so the one below it, at index bits - 2, is what
        // needs testing.
        EXPECT_TRUE(BN_is_bit_set(p.get(), BN_num_bits(p.get()) - 2));
        EXPECT_TRUE(BN_is_bit_set(q.get(), BN_num_bits(q.get()) - 2));
        EXPECT_GT(BN_cmp(p.get(), q.get()), 0);
        EXPECT_TRUE(BN_is_word(e.get(), row.e));
        // An inverse of e modulo (p - 1)(q - 1) exists only if e shares no factor with either
        // prime minus 1. With e = 3, a prime such as 7 would fail, since 6 is divisible by 3.
        for (BIGNUM* prime : {p.get(), q.get()}) {
            Bn g(BN_new()), m1(BN_dup(prime));
            BN_sub_word(m1.get(), 1);
            BN_gcd(g.get(), m1.get(), e.get(), ctx);
            EXPECT_TRUE(BN_is_one(g.get())) << "gcd(prime - 1, e) for " << HexOf(prime);
        }
        RSA* rsa = RSA_new();
        RSA_set0_key(rsa, b[2].release(), b[0].release(), b[1].release());
        RSA_set0_factors(rsa, b[3].release(), b[4].release());
        RSA_set0_crt_params(rsa, b[5].release(), b[6].release(), b[7].release());
        EXPECT_EQ(1, RSA_check_key(rsa));
        RSA_free(rsa);
    }
    BN_CTX_free(ctx);
}

// The blob is what an asymmetric context is made from: it keeps the
// requested size as its key size and decrypts what it encrypts.
TEST_F(KeygenClient, BlobMakesAWorkingContext) {
    for (uint32_t bits : {512u, 2048u}) {
        SCOPED_TRACE(bits);
        const Bytes blob = Generate(bits, 65537);
        Bytes buffer(512);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ZqAsymContext* ctx = nullptr;
        ASSERT_ZQ(ZQ_S_OK, T().CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_OAEP, blob.data(),
                                                static_cast<uint32_t>(blob.size()), buffer.data(), &size, &ctx));
        uint32_t keyBits = 0;
        EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymGetInfo(ctx, ZQ_RSA_PAD_OAEP, ZQ_ASYM_INFO_KEY_BITS, &keyBits));
        // For 2048 this is the nominal size from the blob; the modulus itself has 512 bits.
        EXPECT_EQ(bits, keyBits);
        // The context was created with OAEP, yet both paddings are used on it, because each call
        // names its own padding.
        for (uint32_t padding : {ZQ_RSA_PAD_OAEP, ZQ_RSA_PAD_PKCS1}) {
            const Bytes message = keygentest::Pattern(30, static_cast<uint8_t>(padding));
            uint32_t randomLength = 0, outLength = 0;
            // With null buffers and zero lengths this call reports how many random bytes the
            // caller must supply and how long the ciphertext will be.
            ASSERT_ZQ(ZQ_E_BUFFER_TOO_SMALL, T().CryptoAsymEncrypt(ctx, padding, message.data(), 30, nullptr,
                                                                   &randomLength, nullptr, &outLength));
            const Bytes random = keygentest::Pattern(randomLength, 0x5B);
            Bytes cipher(outLength), plain(64);
            ASSERT_ZQ(ZQ_S_OK, T().CryptoAsymEncrypt(ctx, padding, message.data(), 30, random.data(), &randomLength,
                                                     cipher.data(), &outLength));
            // On input this is the capacity of plain, on output the length of the recovered
            // message.
            uint32_t plainLength = static_cast<uint32_t>(plain.size());
            ASSERT_ZQ(ZQ_S_OK, T().CryptoAsymDecrypt(ctx, padding, cipher.data(), outLength, plain.data(),
                                                     &plainLength));
            plain.resize(plainLength);
            EXPECT_EQ(message, plain) << "padding " << padding;
        }
        EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymDestroy(ctx));
    }
}

// A generator that runs out of generate calls during the generation: the
// call reports the reseed condition, writes nothing, and works after a reseed.
TEST_F(KeygenClient, ExhaustedGeneratorAsksForAReseed) {
    const uint32_t interval = rng_.Info(ZQ_RNG_INFO_RESEED_INTERVAL);
    ASSERT_EQ(1u, rng_.Info(ZQ_RNG_INFO_RESEED_COUNTER));
    // One step before the interval, a single generate call still succeeds. That cannot finish a
    // key, since p and q each need at least one draw, so the refusal falls in the middle of the
    // generation.
    rng_.SetReseedCounter(interval - 1);
    ASSERT_EQ(interval - 1, rng_.Info(ZQ_RNG_INFO_RESEED_COUNTER));
    Bytes out(600, 0xEE);
    uint32_t size = 600;
    EXPECT_ZQ(ZQ_E_DRBG_RESEED_REQUIRED,
              T().CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng_.get(), out.data(), &size));
    EXPECT_EQ(600u, size);
    EXPECT_EQ(Bytes(600, 0xEE), out);
    // The counter moved by exactly one, from interval - 1, which shows that one draw was made
    // before the refusal.
    EXPECT_EQ(interval, rng_.Info(ZQ_RNG_INFO_RESEED_COUNTER));
    const Bytes entropy = keygentest::Pattern(64, 0x77);
    ASSERT_ZQ(ZQ_S_OK, T().CryptoRngReseed(rng_.get(), entropy.data(), 64, nullptr, 0));
    // size still holds 600 from the refused call, so it can be passed again as the capacity.
    EXPECT_ZQ(ZQ_S_OK, T().CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng_.get(), out.data(), &size));
}

// Two generations from one context give two keys; the draws advance it.
TEST_F(KeygenClient, DrawsAdvanceTheContext) {
    const Bytes first = Generate(256, 65537);
    const uint32_t afterFirst = rng_.Info(ZQ_RNG_INFO_RESEED_COUNTER);
    EXPECT_GT(afterFirst, 1u);
    const Bytes second = Generate(256, 65537);
    // Both blobs share the bit length and e, so a difference has to come from the generated
    // numbers.
    EXPECT_NE(first, second);
    EXPECT_GT(rng_.Info(ZQ_RNG_INFO_RESEED_COUNTER), afterFirst);
}

}  // namespace
