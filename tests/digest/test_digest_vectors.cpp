// Digest contexts against published answers (FIPS 180-4 and FIPS 202 CAVP
// byte sets: short, long and Monte Carlo messages) and against OpenSSL EVP
// for random lengths cut at random points.
#include <gtest/gtest-spi.h>

#include <random>
#include <set>
#include <string>

#include "digest_client.h"

namespace {

using digesttest::Algo;
using digesttest::Algos;
using digesttest::Bytes;
using digesttest::DigestCtx;

class DigestVectors : public zqtest::ModuleTest {};

Bytes Message(const zqtest::RspRecord& r) {
    Bytes m = r.Hex("Msg");
    m.resize(static_cast<size_t>(r.Int("Len") / 8));  // Len = 0 comes with Msg = 00
    return m;
}

// Each message whole and cut at a point that moves with the record.
TEST_F(DigestVectors, ShortAndLongMessages) {
    for (const Algo& a : Algos()) {
        DigestCtx d(T(), a);
        std::set<size_t> lengths;
        for (const char* kind : {"ShortMsg", "LongMsg"}) {
            const std::string file = std::string("sha/") + a.stem + kind + ".rsp";
            size_t row = 0;
            for (const auto& r : zqtest::ReadRsp(file)) {
                const Bytes msg = Message(r);
                const std::string want = zqtest::ToHex(r.Hex("MD"));
                lengths.insert(msg.size());
                EXPECT_EQ(want, zqtest::ToHex(d.Hash(msg))) << file << " line " << r.line;
                EXPECT_EQ(want, zqtest::ToHex(d.Hash(msg, (row * 37) % (msg.size() + 1)))) << file << " line " << r.line;
                ++row;
            }
        }
        if (a.family == ZQ_DIGEST_SHA3) {
            // The short set runs up to exactly one rate block, so it holds both
            // a full block and one byte less.
            const size_t rate = (1600 - 2 * a.bits) / 8;
            EXPECT_EQ(1u, lengths.count(rate)) << a.evp;
            EXPECT_EQ(1u, lengths.count(rate - 1)) << a.evp;
        }
    }
}

// SHAVS 6.4 (SHA-1, SHA-2): MD_i = H(MD_{i-3} || MD_{i-2} || MD_{i-1}), 1000
// per checkpoint. SHA3VS: MD_i = H(MD_{i-1}), 1000 per checkpoint.
TEST_F(DigestVectors, MonteCarlo) {
    for (const Algo& a : Algos()) {
        const std::string file = std::string("sha/") + a.stem + "Monte.rsp";
        DigestCtx d(T(), a);
        Bytes seed;
        size_t checkpoints = 0;
        for (const auto& r : zqtest::ReadRsp(file)) {
            if (r.Has("Seed")) seed = r.Hex("Seed");
            if (!r.Has("MD")) continue;
            ASSERT_FALSE(seed.empty()) << file;
            if (a.family == ZQ_DIGEST_SHA3) {
                for (int i = 0; i < 1000; ++i) seed = d.Hash(seed);
            } else {
                Bytes m0 = seed, m1 = seed, m2 = seed;
                for (int i = 0; i < 1000; ++i) {
                    Bytes msg = m0;
                    msg.insert(msg.end(), m1.begin(), m1.end());
                    msg.insert(msg.end(), m2.begin(), m2.end());
                    m0 = m1;
                    m1 = m2;
                    m2 = d.Hash(msg);
                }
                seed = m2;
            }
            ASSERT_EQ(zqtest::ToHex(r.Hex("MD")), zqtest::ToHex(seed)) << file << " line " << r.line;
            ++checkpoints;
        }
        EXPECT_EQ(100u, checkpoints) << file;
    }
}

// Random messages fed in random pieces (zero-length ones included) against EVP.
TEST_F(DigestVectors, RandomSplitsAgainstOpenssl) {
    std::mt19937 rng(20261218);
    for (const Algo& a : Algos()) {
        DigestCtx d(T(), a);
        for (int round = 0; round < 40; ++round) {
            Bytes msg(rng() % 1200);
            for (auto& b : msg) b = static_cast<uint8_t>(rng());
            const ZQ_RESULT reset = T().CryptoDigestReset(d.ctx);
            ASSERT_TRUE(reset == ZQ_S_OK || reset == ZQ_S_FALSE);
            size_t at = 0;
            while (at < msg.size()) {
                const size_t piece = std::min<size_t>(msg.size() - at, rng() % 300);
                ASSERT_ZQ(piece == 0 ? ZQ_S_FALSE : ZQ_S_OK,
                          T().CryptoDigestUpdate(d.ctx, msg.data() + at, static_cast<uint32_t>(piece)));
                at += piece;
            }
            Bytes out(a.bytes());
            ASSERT_ZQ(ZQ_S_OK, T().CryptoDigestFinal(d.ctx, out.data(), a.bytes()));
            EXPECT_EQ(zqtest::ToHex(digesttest::EvpDigest(a, msg)), zqtest::ToHex(out))
                << a.evp << " length " << msg.size() << " round " << round;
        }
    }
}

// A vector file that is not there fails the test that reads it: every file
// the suites name must be carried with the project.
TEST(VectorFiles, MissingFileFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(zqtest::ReadRsp("sha/NoSuchFile.rsp"), "cannot read");
}

}  // namespace
