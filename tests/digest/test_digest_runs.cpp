// The generators' one-block digest runs against OpenSSL's EVP interface as
// the oracle: Hashgen's digests of a counter (every SHA-1 and SHA-2 method,
// runs of every length up to a few pairs, a counter that wraps inside the
// run) and HMAC_DRBG's V = HMAC(K, V) chain.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "digest/zq_digest_runs.h"
#include "digest/zq_hmac.h"
#include "zq_cpu_features.h"
#include "zq_vectors.h"

namespace {

using zqtest::Bytes;

// Each test walks the method table, makes a run of digests in one direct call, rebuilds it block
// by block through OpenSSL, and compares both the output and the value left in the caller's
// buffer. The counter test hands over a message that the run advances in place. The chain test
// binds three state areas to an HMAC record and keys it once, and its runs share that record.
struct Method {
    int32_t type;
    const EVP_MD* (*evp)();
    size_t seedLength;  // the Hash_DRBG data length of the method
};
// 55 and 111 are the longest messages that still pad to one block: 55 + 1 + 8 = 64 bytes up to
// SHA-256, and 111 + 1 + 16 = 128 for SHA-384 and SHA-512.
const Method kMethods[] = {
    {ZQ_MD_TYPE_SHA1, EVP_sha1, 55},     {ZQ_MD_TYPE_SHA224, EVP_sha224, 55}, {ZQ_MD_TYPE_SHA256, EVP_sha256, 55},
    {ZQ_MD_TYPE_SHA384, EVP_sha384, 111}, {ZQ_MD_TYPE_SHA512, EVP_sha512, 111},
};

Bytes EvpDigest(const EVP_MD* md, const Bytes& m) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EXPECT_EQ(1, EVP_Digest(m.data(), m.size(), out.data(), &n, md, nullptr));
    out.resize(n);
    return out;
}

// Adds one to v as a big-endian number, moving left only while a byte wraps to zero: 01 FF becomes
// 02 00, and all FF becomes all 00.
void Increment(Bytes& v) {
    for (size_t j = v.size(); j > 0 && ++v[j - 1] == 0; --j) continue;
}

TEST(DigestRuns, CounterDigestsMatchTheOracle) {
    zq::cpu::Probe();
    std::mt19937 rng(4242);
    for (const Method& m : kMethods) {
        const ZQ_MD* md = ZQ_get_digestbytype(m.type);
        ASSERT_NE(nullptr, md);
        for (size_t count = 0; count <= 9; ++count) {
            for (bool wrap : {false, true}) {
                SCOPED_TRACE("type " + std::to_string(m.type) + ", " + std::to_string(count) + " blocks" +
                             (wrap ? ", wrapping" : ""));
                Bytes data(m.seedLength);
                for (auto& b : data) b = static_cast<uint8_t>(rng());
                if (wrap) {  // the low bytes ..FF FF FE: the run carries into the fourth byte from the end
                    // The first block hashes ..FF FF FE, the second ..FF FF FF, and the third sees
                    // 00 00 00 with the byte before them raised by one. A run of two therefore
                    // ends on the carry, and longer runs hash past it.
                    std::memset(data.data() + data.size() - 3, 0xFF, 3);
                    data[data.size() - 1] = 0xFE;
                }
                Bytes expected, v = data;
                for (size_t i = 0; i < count; ++i) {
                    // Hashing comes before the increment, so the first digest is of the data as
                    // given and v ends at data + count.
                    const Bytes d = EvpDigest(m.evp(), v);
                    expected.insert(expected.end(), d.begin(), d.end());
                    Increment(v);
                }
                Bytes out(count * md->md_size + 8, 0xA5);
                ASSERT_TRUE(zq::digest::CounterDigests(md, data.data(), data.size(), out.data(), count));
                EXPECT_EQ(expected, Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size())));
                EXPECT_EQ(Bytes(8, 0xA5), Bytes(out.end() - 8, out.end())) << "written past the run";
                EXPECT_EQ(v, data) << "counter not advanced by the run";
            }
        }
        // A message that does not pad to one block has no direct form.
        Bytes longer(m.seedLength + 1), out(md->md_size);
        // One byte more gives 56 + 1 + 8 = 65, past a 64-byte block, so the call must refuse.
        EXPECT_FALSE(zq::digest::CounterDigests(md, longer.data(), longer.size(), out.data(), 1));
    }
}

TEST(DigestRuns, HmacChainMatchesTheOracle) {
    std::mt19937 rng(777);
    for (const Method& m : kMethods) {
        const ZQ_MD* md = ZQ_get_digestbytype(m.type);
        ASSERT_NE(nullptr, md);
        // One buffer holds the three state areas back to back; the record points into it, so it
        // must outlive every use of h.
        std::vector<uint8_t> memory(3 * md->ctx_size);
        ZQ_HMAC_CTX h;
        std::memset(&h, 0, sizeof h);
        h.md = md;
        ASSERT_EQ(ZQ_S_OK, ZQ_md_ctx_bind(md, &h.i_ctx, memory.data()));
        ASSERT_EQ(ZQ_S_OK, ZQ_md_ctx_bind(md, &h.o_ctx, memory.data() + md->ctx_size));
        ASSERT_EQ(ZQ_S_OK, ZQ_md_ctx_bind(md, &h.md_ctx, memory.data() + 2 * md->ctx_size));
        Bytes key(md->md_size), v(md->md_size);
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        for (auto& b : v) b = static_cast<uint8_t>(rng());
        ASSERT_EQ(1, ZQ_hmac_init(&h, key.data(), static_cast<int>(key.size())));
        // The key is not set again between runs, so each run must leave the record fit for the
        // next.
        for (size_t count : {size_t(1), size_t(2), size_t(5)}) {
            SCOPED_TRACE("type " + std::to_string(m.type) + ", " + std::to_string(count) + " blocks");
            Bytes expected, x = v;
            for (size_t i = 0; i < count; ++i) {
                unsigned int n = 0;
                Bytes next(EVP_MAX_MD_SIZE);
                ASSERT_NE(nullptr, HMAC(m.evp(), key.data(), static_cast<int>(key.size()), x.data(), x.size(),
                                        next.data(), &n));
                next.resize(n);
                expected.insert(expected.end(), next.begin(), next.end());
                x = next;
            }
            Bytes out(count * md->md_size), chained = v;
            ASSERT_TRUE(zq::digest::HmacChain(&h, chained.data(), out.data(), count));
            EXPECT_EQ(expected, out);
            EXPECT_EQ(x, chained);
            chained = v;
            // With a null output the chain must still advance v through all count steps.
            ASSERT_TRUE(zq::digest::HmacChain(&h, chained.data(), nullptr, count));
            EXPECT_EQ(x, chained) << "without output";
        }
    }
}

}  // namespace
