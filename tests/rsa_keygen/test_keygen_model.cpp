// Key generation is the documented procedure and nothing else: an
// independent model of it, written here from the procedure's description with
// the system OpenSSL's big numbers, is fed from a twin RNG context (same seed,
// test mode) one generate call per draw, and must arrive at the same key, and
// leave its context exactly where the module left the other one.
//
// The model: bnrand draws ceil(b / 8) bytes, applies the top rule, clears the
// bits above b - 1, applies the bottom rule. bn_rand_range(r) with n = bits(r)
// takes n + 1-bit draws reduced by up to two subtractions when bits n - 2 and
// n - 3 of r are clear, n-bit draws otherwise, the first one below r, at most
// 100. A prime candidate is x (two top bits, odd) plus the smallest even delta
// with (x + delta) mod p > 1 for every odd one of the first 2048 primes;
// Miller-Rabin takes its rounds from the size table, witnesses 1 + a draw in
// [0, A - 1). p is drawn until gcd(p - 1, e) = 1; q likewise, with at most
// three draws while q = p; the larger is p.
#include <openssl/bn.h>

#include <algorithm>

#include "keygen_client.h"

namespace {

using keygentest::Blob;
using keygentest::Bn;
using keygentest::BnWord;
using keygentest::Bytes;
using keygentest::HexOf;
using keygentest::Rng;

// The first 2048 primes by the sieve of Eratosthenes.
std::vector<unsigned> FirstPrimes() {
    std::vector<bool> composite(20000, false);
    std::vector<unsigned> primes;
    for (unsigned i = 2; i < composite.size() && primes.size() < 2048; ++i) {
        if (composite[i]) continue;
        primes.push_back(i);
        for (unsigned j = i * i; j < composite.size(); j += i) composite[j] = true;
    }
    return primes;
}

class Model {
public:
    Model(const CryptoExportTable& t, ZqRngContext* twin) : t_(t), twin_(twin), ctx_(BN_CTX_new()) {
        primes_ = FirstPrimes();
    }
    ~Model() { BN_CTX_free(ctx_); }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    bool failed = false;  // the twin refused a draw

    // The key for (bits, e), or false when the procedure gives up (three equal q).
    bool Key(int bits, unsigned long e, Bn* p, Bn* q) {
        const int bitsp = (bits + 1) / 2, bitsq = bits - bitsp;
        Bn eBn = BnWord(e);
        do {
            *p = Prime(bitsp);
        } while (!failed && !CoprimeMinusOne(p->get(), eBn.get()));
        for (;;) {
            int draws = 0;
            do {
                *q = Prime(bitsq);
                ++draws;
            } while (!failed && BN_cmp(p->get(), q->get()) == 0 && draws < 3);
            if (failed || BN_cmp(p->get(), q->get()) == 0) return false;
            if (CoprimeMinusOne(q->get(), eBn.get())) break;
        }
        if (BN_cmp(p->get(), q->get()) < 0) std::swap(*p, *q);
        return true;
    }

private:
    Bytes Draw(int n) {
        Bytes b(static_cast<size_t>(n));
        if (t_.CryptoRngGenerate(twin_, nullptr, 0, static_cast<uint32_t>(n), b.data(), nullptr) != ZQ_S_OK) {
            failed = true;
        }
        return b;
    }
    enum Top { kNone, kOne, kTwo };
    Bn Rand(int b, Top top, bool odd) {
        Bn x(BN_new());
        if (b == 0) return x;
        const Bytes bytes = Draw((b + 7) / 8);
        BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), x.get());
        if (top != kNone) BN_set_bit(x.get(), b - 1);
        if (top == kTwo && b > 1) BN_set_bit(x.get(), b - 2);
        BN_mask_bits(x.get(), b);
        if (odd) BN_set_bit(x.get(), 0);
        return x;
    }
    Bn Range(const BIGNUM* r) {
        const int n = BN_num_bits(r);
        if (n == 1) return BnWord(0);
        const bool wide = !BN_is_bit_set(r, n - 2) && (n < 3 || !BN_is_bit_set(r, n - 3));
        for (int i = 0; i < 100 && !failed; ++i) {
            Bn x = Rand(wide ? n + 1 : n, kNone, false);
            for (int k = 0; wide && k < 2; ++k) {
                if (BN_cmp(x.get(), r) >= 0) BN_sub(x.get(), x.get(), r);
            }
            if (BN_cmp(x.get(), r) < 0) return x;
        }
        ADD_FAILURE() << "no value below the range in 100 draws";
        failed = true;
        return BnWord(0);
    }
    static int Rounds(int bits) {
        const struct {
            int from, rounds;
        } table[] = {{3747, 3}, {1345, 4}, {476, 5}, {400, 6}, {347, 7}, {308, 8}, {55, 27}, {0, 34}};
        for (const auto& row : table) {
            if (bits >= row.from) return row.rounds;
        }
        return 34;
    }
    bool MillerRabin(const BIGNUM* a, int rounds) {
        Bn a1(BN_dup(a)), odd(BN_new()), y(BN_new());
        BN_sub_word(a1.get(), 1);
        int s = 0;
        while (!BN_is_bit_set(a1.get(), s)) ++s;
        BN_rshift(odd.get(), a1.get(), s);
        for (int i = 0; i < rounds && !failed; ++i) {
            Bn w = Range(a1.get());
            BN_add_word(w.get(), 1);
            BN_mod_exp(y.get(), w.get(), odd.get(), a, ctx_);
            if (BN_is_one(y.get()) || BN_cmp(y.get(), a1.get()) == 0) continue;
            bool passed = false;
            for (int k = 1; k < s && !passed; ++k) {
                BN_mod_sqr(y.get(), y.get(), a, ctx_);
                if (BN_cmp(y.get(), a1.get()) == 0) passed = true;
                else if (BN_is_one(y.get())) break;
            }
            if (!passed) return false;
        }
        return !failed;
    }
    Bn Prime(int bits) {
        for (;;) {
            Bn x = Rand(bits, kTwo, true);
            if (failed) return x;
            std::vector<unsigned long> residue(primes_.size());
            for (size_t i = 1; i < primes_.size(); ++i) residue[i] = BN_mod_word(x.get(), primes_[i]);
            unsigned long long delta = 0;
            for (size_t i = 1; i < primes_.size();) {
                if ((residue[i] + delta) % primes_[i] <= 1) {
                    delta += 2;
                    i = 1;
                } else {
                    ++i;
                }
            }
            BN_add_word(x.get(), static_cast<BN_ULONG>(delta));
            if (MillerRabin(x.get(), Rounds(bits))) return x;
            if (failed) return x;
        }
    }
    bool CoprimeMinusOne(const BIGNUM* prime, const BIGNUM* e) {
        Bn m(BN_dup(prime)), g(BN_new());
        BN_sub_word(m.get(), 1);
        BN_gcd(g.get(), m.get(), e, ctx_);
        return BN_is_one(g.get());
    }

    const CryptoExportTable& t_;
    ZqRngContext* twin_;
    BN_CTX* ctx_;
    std::vector<unsigned> primes_;
};

// Test mode is set for the contexts of this process only (own CTest entry).
class KeygenModel : public zqtest::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
        ASSERT_ZQ(ZQ_S_OK, T().CryptoSetParameter(ZQ_PARAM_RNG_MODE, ZQ_RNG_MODE_TEST));
    }
};

TEST_F(KeygenModel, ReplayGivesTheSameKey) {
    const struct {
        uint32_t bits, e;
        uint8_t seed;
    } rows[] = {{512, 65537, 1}, {512, 3, 2}, {2048, 17, 3}, {511, 65537, 4}, {384, 5, 5},
                {160, 3, 6},     {100, 65537, 7}, {64, 65537, 8}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.bits) + " bits, e = " + std::to_string(row.e));
        Rng rng, twin;
        ASSERT_ZQ(ZQ_S_OK, rng.Create(T(), row.seed));
        ASSERT_ZQ(ZQ_S_OK, twin.Create(T(), row.seed));
        Bytes out(600);
        uint32_t size = static_cast<uint32_t>(out.size());
        ASSERT_ZQ(ZQ_S_OK, T().CryptoAsymGenerateKey(ZQ_ALG_RSA, row.bits, row.e, rng.get(), out.data(), &size));
        const Blob b(out.data(), size);
        ASSERT_TRUE(b.ok);

        Model model(T(), twin.get());
        Bn p, q;
        ASSERT_TRUE(model.Key(static_cast<int>(std::min(row.bits, 512u)), row.e, &p, &q));
        ASSERT_FALSE(model.failed);
        EXPECT_EQ(HexOf(p.get()), HexOf(b[3].get()));
        EXPECT_EQ(HexOf(q.get()), HexOf(b[4].get()));
        // The rest follows from p, q and e.
        BN_CTX* ctx = BN_CTX_new();
        Bn e = BnWord(row.e), n(BN_new()), p1(BN_dup(p.get())), q1(BN_dup(q.get())), phi(BN_new()), d(BN_new()),
           dp(BN_new()), dq(BN_new()), qinv(BN_new());
        BN_mul(n.get(), p.get(), q.get(), ctx);
        BN_sub_word(p1.get(), 1);
        BN_sub_word(q1.get(), 1);
        BN_mul(phi.get(), p1.get(), q1.get(), ctx);
        ASSERT_NE(nullptr, BN_mod_inverse(d.get(), e.get(), phi.get(), ctx));
        BN_mod(dp.get(), d.get(), p1.get(), ctx);
        BN_mod(dq.get(), d.get(), q1.get(), ctx);
        ASSERT_NE(nullptr, BN_mod_inverse(qinv.get(), q.get(), p.get(), ctx));
        BN_CTX_free(ctx);
        const BIGNUM* expected[8] = {e.get(), d.get(), n.get(), p.get(), q.get(), dp.get(), dq.get(), qinv.get()};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(HexOf(expected[i]), HexOf(b[i].get())) << "component " << i;
        // The same number of generate calls on both contexts.
        EXPECT_EQ(twin.Info(ZQ_RNG_INFO_RESEED_COUNTER), rng.Info(ZQ_RNG_INFO_RESEED_COUNTER));
    }
}

// At tiny sizes the sieve pushes every candidate to the same prime: the
// third equal q ends the generation, as the model predicts.
TEST_F(KeygenModel, ThreeEqualDrawsOfQ) {
    Rng rng, twin;
    ASSERT_ZQ(ZQ_S_OK, rng.Create(T(), 9));
    ASSERT_ZQ(ZQ_S_OK, twin.Create(T(), 9));
    Bytes out(600, 0xEE);
    uint32_t size = static_cast<uint32_t>(out.size());
    EXPECT_ZQ(ZQ_E_CRYPTO_FAILED, T().CryptoAsymGenerateKey(ZQ_ALG_RSA, 24, 65537, rng.get(), out.data(), &size));
    EXPECT_EQ(Bytes(600, 0xEE), out);
    Model model(T(), twin.get());
    Bn p, q;
    EXPECT_FALSE(model.Key(24, 65537, &p, &q));
    EXPECT_FALSE(model.failed);
    EXPECT_EQ(HexOf(p.get()), HexOf(q.get()));
    EXPECT_EQ(twin.Info(ZQ_RNG_INFO_RESEED_COUNTER), rng.Info(ZQ_RNG_INFO_RESEED_COUNTER));
}

}  // namespace
