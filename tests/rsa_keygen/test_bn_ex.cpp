// The big-number random routines on scripted bytes (bnrand's top and bottom
// rules and its one draw per number, bn_rand_range's two drawing rules and
// its limit of 100 draws), the Miller-Rabin round table, and the
// probable-prime test on known primes and on composites that fool weaker
// tests: Carmichael numbers and strong pseudoprimes to the small bases.
#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <memory>
#include <string>

#include "rsa/zq_ossl_bn_ex.h"
#include "whitebox_util.h"

namespace {

using keygentest::Bytes;
using keygentest::Context;
using keygentest::Script;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn FromDec(const char* s) {
    BIGNUM* b = nullptr;
    EXPECT_NE(0, BN_dec2bn(&b, s)) << s;
    return Bn(b);
}

std::string Hex(const BIGNUM* b) {
    char* h = BN_bn2hex(b);
    std::string s(h);
    OPENSSL_free(h);
    return s;
}

class BnEx : public keygentest::CoreTest {};

TEST_F(BnEx, BnrandRules) {
    const struct {
        int bits, top, bottom;
        Bytes drawn;
        const char* expected;  // hex
    } rows[] = {
        {12, ZQ_BN_RAND_TOP_TWO, ZQ_BN_RAND_BOTTOM_ODD, {0x00, 0x00}, "0C01"},
        {12, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, {0xFF, 0xFE}, "0FFE"},
        {12, ZQ_BN_RAND_TOP_ONE, ZQ_BN_RAND_BOTTOM_ANY, {0x30, 0x00}, "0800"},
        {9, ZQ_BN_RAND_TOP_TWO, ZQ_BN_RAND_BOTTOM_ANY, {0x00, 0x00}, "0180"},  // the two bits straddle bytes
        {9, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ODD, {0xFE, 0x42}, "43"},
        {8, ZQ_BN_RAND_TOP_ONE, ZQ_BN_RAND_BOTTOM_ANY, {0x00}, "80"},
        {8, ZQ_BN_RAND_TOP_TWO, ZQ_BN_RAND_BOTTOM_ODD, {0x12}, "D3"},
        {1, ZQ_BN_RAND_TOP_TWO, ZQ_BN_RAND_BOTTOM_ANY, {0x00}, "01"},
        {1, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, {0xFE}, "0"},
        {20, ZQ_BN_RAND_TOP_TWO, ZQ_BN_RAND_BOTTOM_ANY, {0x2A, 0x12, 0x34}, "0E1234"},
        {24, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, {0x00, 0x00, 0x07}, "07"},  // read big-endian
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bits);
        Script s(row.drawn);
        Bn r(BN_new());
        ASSERT_EQ(1, ZQ_bnrand(kZqRngStrong, r.get(), row.bits, row.top, row.bottom, &s.rng));
        EXPECT_EQ(row.expected, Hex(r.get()));
        EXPECT_EQ(std::vector<int>{(row.bits + 7) / 8}, s.strong) << "one draw of ceil(bits / 8) bytes";
        EXPECT_EQ(s.bytes.size(), s.pos);
    }
    // Pseudo draws use PseudoBytes; zero bits draw nothing.
    Script s(Bytes{0x81, 0x02});
    Bn r(BN_new());
    ASSERT_EQ(1, ZQ_bnrand(kZqRngPseudo, r.get(), 16, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, &s.rng));
    EXPECT_EQ("8102", Hex(r.get()));
    EXPECT_EQ(std::vector<int>{2}, s.pseudo);
    EXPECT_TRUE(s.strong.empty());
    BN_set_word(r.get(), 5);
    ASSERT_EQ(1, ZQ_bnrand(kZqRngStrong, r.get(), 0, ZQ_BN_RAND_TOP_TWO, ZQ_BN_RAND_BOTTOM_ODD, &s.rng));
    EXPECT_TRUE(BN_is_zero(r.get()));
    EXPECT_EQ(2u, s.order.size());
    // A failing draw fails the number.
    Script dry(Bytes{});
    EXPECT_EQ(0, ZQ_bnrand(kZqRngStrong, r.get(), 8, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, &dry.rng));
    dry.addResult = 0;
    EXPECT_EQ(0, ZQ_bnrand(kZqRngStrong, r.get(), 8, ZQ_BN_RAND_TOP_ANY, ZQ_BN_RAND_BOTTOM_ANY, &dry.rng));
}

TEST_F(BnEx, RandRangeRules) {
    Bn r(BN_new());
    {
        // Range 128 = 1000 0000: draws of 9 bits, up to two subtractions.
        // 300 - 128 - 128 = 44 is taken on the first draw.
        Script s(Bytes{0x01, 0x2C});
        ASSERT_EQ(1, ZQ_bn_rand_range(kZqRngPseudo, r.get(), FromDec("128").get(), &s.rng));
        EXPECT_EQ("2C", Hex(r.get()));
        EXPECT_EQ(std::vector<int>{2}, s.pseudo);
        // 511 - 256 = 255 is still not below 128: drawn again; then 0x0C5 - 128 = 69.
        Script t(Bytes{0x01, 0xFF, 0x00, 0xC5});
        ASSERT_EQ(1, ZQ_bn_rand_range(kZqRngStrong, r.get(), FromDec("128").get(), &t.rng));
        EXPECT_EQ("45", Hex(r.get()));
        EXPECT_EQ((std::vector<int>{2, 2}), t.strong);
    }
    {
        // Range 192 = 1100 0000: draws of 8 bits until one is below 192.
        Script s(Bytes{0xFF, 0xC0, 0xBF});
        ASSERT_EQ(1, ZQ_bn_rand_range(kZqRngPseudo, r.get(), FromDec("192").get(), &s.rng));
        EXPECT_EQ("BF", Hex(r.get()));
        EXPECT_EQ((std::vector<int>{1, 1, 1}), s.pseudo);
        // Range 160 = 1010 0000: bit n-3 set, n-bit draws too.
        Script t(Bytes{0xA0, 0x9F});
        ASSERT_EQ(1, ZQ_bn_rand_range(kZqRngPseudo, r.get(), FromDec("160").get(), &t.rng));
        EXPECT_EQ("9F", Hex(r.get()));
        EXPECT_EQ((std::vector<int>{1, 1}), t.pseudo);
    }
    {
        // At most 100 draws: success on the hundredth, failure after it.
        Bytes bytes(99, 0xFF);
        bytes.push_back(0x05);
        Script s(bytes);
        ASSERT_EQ(1, ZQ_bn_rand_range(kZqRngPseudo, r.get(), FromDec("200").get(), &s.rng));
        EXPECT_EQ("05", Hex(r.get()));
        Script t(Bytes(150, 0xFF));
        EXPECT_EQ(0, ZQ_bn_rand_range(kZqRngPseudo, r.get(), FromDec("200").get(), &t.rng));
        EXPECT_EQ(100u, t.pseudo.size());
    }
    {
        // Range 1 gives zero without a draw; zero and negative ranges fail.
        Script s(Bytes{});
        BN_set_word(r.get(), 9);
        ASSERT_EQ(1, ZQ_bn_rand_range(kZqRngPseudo, r.get(), BN_value_one(), &s.rng));
        EXPECT_TRUE(BN_is_zero(r.get()));
        EXPECT_TRUE(s.order.empty());
        EXPECT_EQ(0, ZQ_bn_rand_range(kZqRngPseudo, r.get(), FromDec("0").get(), &s.rng));
        EXPECT_EQ(0, ZQ_bn_rand_range(kZqRngPseudo, r.get(), FromDec("-5").get(), &s.rng));
        EXPECT_TRUE(s.order.empty());
        // Range 2 = 10: 3-bit draws; 7 - 2 - 2 = 3 is still not below 2, 5 - 2 - 2 = 1 is.
        Script t(Bytes{0x07, 0x05});
        ASSERT_EQ(1, ZQ_bn_rand_range(kZqRngPseudo, r.get(), FromDec("2").get(), &t.rng));
        EXPECT_EQ("01", Hex(r.get()));
        EXPECT_EQ((std::vector<int>{1, 1}), t.pseudo);
    }
}

TEST_F(BnEx, RoundTable) {
    const struct {
        int bits, rounds;
    } rows[] = {{1, 34},   {54, 34},  {55, 27},  {256, 27},  {307, 27},  {308, 8},   {346, 8},   {347, 7},
                {399, 7},  {400, 6},  {475, 6},  {476, 5},   {512, 5},   {1344, 5},  {1345, 4},  {3746, 4},
                {3747, 3}, {8192, 3}};
    for (const auto& row : rows) EXPECT_EQ(row.rounds, ZQ_BN_prime_checks_for_size(row.bits)) << row.bits;
}

TEST_F(BnEx, MillerRabin) {
    Context ctx;
    ASSERT_EQ(ZQ_S_OK, ctx.Create());
    RngContextAdapter a;
    RngContextAdapterSetUp(&a, ctx.h);
    BN_CTX* bnCtx = BN_CTX_new();
    ASSERT_NE(nullptr, bnCtx);
    const struct {
        const char* n;
        int prime;
    } rows[] = {
        {"2", 1},
        {"3", 1},
        {"5", 1},
        {"17863", 1},
        {"17881", 1},
        {"65537", 1},
        {"170141183460469231731687303715884105727", 1},  // 2^127 - 1
        {"57896044618658097711785492504343953926634992332820282019728792003956564819949", 1},  // 2^255 - 19
        {"0", 0},
        {"1", 0},
        {"-7", 0},
        {"4", 0},
        {"17863000000000000000002", 0},
        {"9", 0},
        // Carmichael numbers.
        {"561", 0},
        {"1105", 0},
        {"1729", 0},
        {"41041", 0},
        {"825265", 0},
        {"321197185", 0},
        {"5394826801", 0},
        {"232250619601", 0},
        {"9746347772161", 0},
        // Strong pseudoprimes: to base 2; to 2 and 3; to 2, 3, 5; to 2, 3, 5, 7; to all primes up to 37.
        {"2047", 0},
        {"1373653", 0},
        {"25326001", 0},
        {"3215031751", 0},
        {"318665857834031151167461", 0},
        {"3317044064679887385961981", 0},
        // 2^128 + 1 = 59649589127497217 * 5704689200685129054721, and a square of a prime.
        {"340282366920938463463374607431768211457", 0},
        {"4294967297", 0},
        {"4295098369", 0},  // 65537^2
    };
    for (const auto& row : rows) {
        Bn n = FromDec(row.n);
        for (int trial = 0; trial <= 1; ++trial) {
            const uint32_t before = ctx.Counter();
            EXPECT_EQ(row.prime, ZQ_BN_is_prime_fasttest(n.get(), 0, bnCtx, trial, &a.rng))
                << row.n << (trial ? " with trial division" : "");
            if (row.prime == 1 && BN_is_odd(n.get()) && !(trial && BN_num_bits(n.get()) <= 15)) {
                // A prime passes every round of the table, at least one draw each.
                EXPECT_LE(before + static_cast<uint32_t>(ZQ_BN_prime_checks_for_size(BN_num_bits(n.get()))),
                          ctx.Counter())
                    << row.n;
            }
        }
    }
    // Witnesses are pseudo draws in [1, A - 1] of A - 1's length; rounds as asked.
    Script s(Bytes(4 * 32, 0x11));
    EXPECT_EQ(1, ZQ_BN_is_prime_fasttest(FromDec(rows[7].n).get(), 4, bnCtx, 0, &s.rng));
    EXPECT_EQ((std::vector<int>{32, 32, 32, 32}), s.pseudo);
    EXPECT_TRUE(s.strong.empty());
    // A failed draw is an error, not a verdict.
    Script dry(Bytes{});
    EXPECT_EQ(-1, ZQ_BN_is_prime_fasttest(FromDec(rows[7].n).get(), 4, bnCtx, 0, &dry.rng));
    BN_CTX_free(bnCtx);
    EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(ctx.h));
}

// The primes the generator returns have the size asked for with their two
// top bits set, pass an independent primality test, and come from strong draws.
TEST_F(BnEx, GeneratePrime) {
    Context ctx;
    ASSERT_EQ(ZQ_S_OK, ctx.Create(7));
    RngContextAdapter a;
    RngContextAdapterSetUp(&a, ctx.h);
    BN_CTX* bnCtx = BN_CTX_new();
    Bn p(BN_new());
    for (int bits : {64, 128, 200, 256}) {
        ASSERT_EQ(1, ZQ_BN_generate_prime(p.get(), bits, bnCtx, &a.rng)) << bits;
        EXPECT_EQ(bits, BN_num_bits(p.get()));
        EXPECT_TRUE(BN_is_bit_set(p.get(), bits - 2));
        EXPECT_EQ(1, BN_check_prime(p.get(), bnCtx, nullptr)) << Hex(p.get());
    }
    Script dry(Bytes{});
    EXPECT_EQ(0, ZQ_BN_generate_prime(p.get(), 128, bnCtx, &dry.rng));
    BN_CTX_free(bnCtx);
    EXPECT_EQ(ZQ_S_OK, CryptoRngDestroy(ctx.h));
}

}  // namespace
