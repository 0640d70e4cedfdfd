// The digest method layer and the HMAC layer reached directly: the method
// table's numbers, bound records hashing the FIPS 180-4 / FIPS 202 short
// messages with no allocation, copies, and HMAC on bound records (RFC 4231).
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "digest/zq_hmac.h"
#include "digest/zq_hmac_iterate.h"
#include "digest/zq_keccak.h"
#include "zq_cpu_features.h"
#include "digest/zq_ossl_utl_md.h"
#include "zq_test_platform.h"
#include "zq_vectors.h"

namespace {

using zqtest::Bytes;

// The tests call the method table, the digest records and the HMAC records directly, without the
// exported functions. A lookup yields a method, whose ctx_size tells how much state memory a
// record needs; the test binds memory of that size and then repeats init, update and final on the
// same record. Platform allocation counts read around those calls show whether the caller's memory
// was enough. The Keccak and iteration tests compare two ways to compute one result, the faster
// form against the plain one.
struct MethodRow {
    uint32_t family, bits;
    const EVP_MD* (*evp)();  // the same digest in OpenSSL, whose published sizes the methods must have
    const char* shortFile;
};

// Bits alone do not identify a row, since 224, 256, 384 and 512 each occur under SHA-2 and SHA-3,
// so lookups need the family too.
const MethodRow kMethods[] = {
    {ZQ_DIGEST_SHA1, 160, EVP_sha1, "sha/SHA1ShortMsg.rsp"},
    {ZQ_DIGEST_SHA2, 224, EVP_sha224, "sha/SHA224ShortMsg.rsp"},
    {ZQ_DIGEST_SHA2, 256, EVP_sha256, "sha/SHA256ShortMsg.rsp"},
    {ZQ_DIGEST_SHA2, 384, EVP_sha384, "sha/SHA384ShortMsg.rsp"},
    {ZQ_DIGEST_SHA2, 512, EVP_sha512, "sha/SHA512ShortMsg.rsp"},
    {ZQ_DIGEST_SHA3, 224, EVP_sha3_224, "sha/SHA3_224ShortMsg.rsp"},
    {ZQ_DIGEST_SHA3, 256, EVP_sha3_256, "sha/SHA3_256ShortMsg.rsp"},
    {ZQ_DIGEST_SHA3, 384, EVP_sha3_384, "sha/SHA3_384ShortMsg.rsp"},
    {ZQ_DIGEST_SHA3, 512, EVP_sha3_512, "sha/SHA3_512ShortMsg.rsp"},
};

// Len counts bits, so 8 keeps one byte. The resize matters for Len = 0, where the file still gives
// a 00 byte that is not part of the message.
Bytes Message(const zqtest::RspRecord& r) {
    Bytes m = r.Hex("Msg");
    m.resize(static_cast<size_t>(r.Int("Len") / 8));
    return m;
}

// The methods against the published sizes (FIPS 180-4, FIPS 202: digest
// length, block or rate) as OpenSSL reports them; SHA-1 and SHA-2 carry
// OpenSSL's object numbers and are found by them, SHA-3 has numbers of its
// own that find nothing. The state areas are shown big enough by the bound
// records below, which hash in areas of exactly ctx_size bytes.
TEST(MdLayer, MethodTable) {
    std::set<int> types;
    for (const MethodRow& row : kMethods) {
        const EVP_MD* evp = row.evp();
        SCOPED_TRACE(EVP_MD_get0_name(evp));
        uint32_t expected = 0;
        const ZQ_MD* md = ZQ_digest_lookup(row.family, row.bits, &expected);
        ASSERT_NE(nullptr, md);
        EXPECT_EQ(row.bits / 8, md->md_size);
        EXPECT_EQ(static_cast<uint32_t>(EVP_MD_get_size(evp)), md->md_size);
        EXPECT_EQ(static_cast<uint32_t>(EVP_MD_get_block_size(evp)), md->block_size);
        // The size reported by the lookup must cover this method's state area but may be larger,
        // so equality is not asked for.
        EXPECT_LE(md->ctx_size, expected);
        EXPECT_TRUE(types.insert(md->type).second) << "type " << md->type << " twice";
        if (row.family != ZQ_DIGEST_SHA3) {
            EXPECT_EQ(EVP_MD_get_type(evp), md->type);
            // The pointers are compared, so both lookups must return the same method object and
            // not merely equal contents.
            EXPECT_EQ(md, ZQ_get_digestbytype(md->type));
        } else {
            EXPECT_EQ(nullptr, ZQ_get_digestbytype(md->type));
            EXPECT_EQ(nullptr, ZQ_get_digestbytype(EVP_MD_get_type(evp)));
        }
    }
    // Family and bits must fit together: 256 is a SHA-2 length and 160 the SHA-1 length, so each
    // is refused under the other family. The null third argument shows that the size report is
    // optional.
    EXPECT_EQ(nullptr, ZQ_digest_lookup(ZQ_DIGEST_SHA1, 256, nullptr));
    EXPECT_EQ(nullptr, ZQ_digest_lookup(ZQ_DIGEST_SHA2, 160, nullptr));
    EXPECT_EQ(nullptr, ZQ_digest_lookup(1, 160, nullptr));
    EXPECT_EQ(nullptr, ZQ_get_digestbytype(0));
}

// Every short message through a bound record, whole and split in two, and a
// copy taken mid-way: all agree with the published digest, with no allocation.
TEST(MdLayer, BoundRecordsHashShortMessagesWithoutAllocating) {
    for (const MethodRow& row : kMethods) {
        const ZQ_MD* md = ZQ_digest_lookup(row.family, row.bits, nullptr);
        ASSERT_NE(nullptr, md);
        // The areas are exactly ctx_size bytes and are declared before the records that point into
        // them, so they outlive those records.
        std::vector<uint8_t> areaA(md->ctx_size), areaB(md->ctx_size);
        ZQ_MD_CTX a, b;
        ZQ_md_ctx_init(&a);
        ZQ_md_ctx_init(&b);
        ASSERT_EQ(ZQ_S_OK, ZQ_md_ctx_bind(md, &a, areaA.data()));
        ASSERT_EQ(ZQ_S_OK, ZQ_md_ctx_bind(md, &b, areaB.data()));
        EXPECT_EQ(ZQ_S_OK, ZQ_md_ctx_check(&a));
        for (const auto& r : zqtest::ReadRsp(row.shortFile)) {
            const Bytes msg = Message(r);
            const Bytes want = r.Hex("MD");
            // Read after the record is parsed and compared again before any hex strings are built,
            // so only digest calls lie between the two readings.
            const size_t before = zqtest::PlatformAllocations();
            // Messages of 0 or 1 byte give half = 0, so the first update must also accept a zero
            // length.
            const size_t half = msg.size() / 2;
            uint8_t out1[64], out2[64];
            uint32_t n1 = 0, n2 = 0;
            ASSERT_EQ(1, ZQ_digestinit(&a, md));
            ASSERT_EQ(1, ZQ_digestupdate(&a, msg.data(), half));
            // At this point a may hold a partly filled block. The copy must carry those bytes and
            // the running length, since b gets only the second half from here on.
            ASSERT_EQ(1, ZQ_md_ctx_copy(&b, &a));
            ASSERT_EQ(1, ZQ_digestupdate(&a, msg.data() + half, msg.size() - half));
            ASSERT_EQ(1, ZQ_digestupdate(&b, msg.data() + half, msg.size() - half));
            ASSERT_EQ(1, ZQ_digestfinal(&a, out1, &n1));
            ASSERT_EQ(1, ZQ_digestfinal(&b, out2, &n2));
            EXPECT_EQ(before, zqtest::PlatformAllocations());
            ASSERT_EQ(md->md_size, n1);
            EXPECT_EQ(zqtest::ToHex(want), zqtest::ToHex(out1, n1)) << row.shortFile << " line " << r.line;
            EXPECT_EQ(zqtest::ToHex(want), zqtest::ToHex(out2, n2)) << row.shortFile << " line " << r.line;
            // The finish leaves the whole state area zero.
            EXPECT_EQ(std::vector<uint8_t>(md->ctx_size, 0), areaA);
            // The copy must have filled b's bound area in place. A replaced pointer would mean b
            // no longer uses the caller's memory.
            EXPECT_EQ(b.md_data, areaB.data());
        }
        // Record a is released and then cleaned up, so cleanup must accept a record whose memory
        // has already been let go; b goes straight to cleanup.
        EXPECT_EQ(ZQ_S_OK, ZQ_md_ctx_release(&a));
        EXPECT_EQ(1, ZQ_md_ctx_cleanup(&a));
        EXPECT_EQ(1, ZQ_md_ctx_cleanup(&b));
    }
}

// Copies between bound (not owned) and allocated records: the destination
// keeps its own memory and whether it owns it, or owns what it allocates,
// whatever the source's flag says, so a cleanup never frees caller memory
// and never leaves an allocation behind.
TEST(MdLayer, CopiesKeepOwnershipWithTheMemory) {
    // The trace prints these as numbers, so "1 into 0" is a bound source copied into an empty
    // destination.
    enum Kind { kEmpty, kBound, kOwned };
    const struct {
        Kind src, dst;
    } rows[] = {{kBound, kEmpty}, {kOwned, kEmpty}, {kOwned, kBound}, {kBound, kOwned}, {kOwned, kOwned}};
    const ZQ_MD* md = ZQ_digest_lookup(ZQ_DIGEST_SHA2, 256, nullptr);
    const Bytes msg(100, 0x71);
    uint8_t want[32];
    ASSERT_EQ(1, ZQ_digest(msg.data(), msg.size(), want, nullptr, md));
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.src) + " into " + std::to_string(row.dst));
        std::vector<uint8_t> srcArea(md->ctx_size), dstArea(md->ctx_size);
        ZQ_MD_CTX src, dst;
        ZQ_md_ctx_init(&src);
        ZQ_md_ctx_init(&dst);
        // An owned source needs nothing here: the init below finds no memory on the record and
        // allocates it.
        if (row.src == kBound) ZQ_md_ctx_bind(md, &src, srcArea.data());
        if (row.dst == kBound) ZQ_md_ctx_bind(md, &dst, dstArea.data());
        // An owned destination must have its memory before the copy, so it is initialised now;
        // otherwise it would be the same case as an empty one.
        if (row.dst == kOwned) {
            ASSERT_EQ(1, ZQ_digestinit(&dst, md));
        }
        // Taken before the copy, because afterwards the old pointer could no longer be told from a
        // new one.
        void* const dstMemory = dst.md_data;
        ASSERT_EQ(1, ZQ_digestinit(&src, md));
        // 40 of the 100 bytes are less than SHA-256's 64-byte block, so at the copy they are still
        // waiting in the state and no compression has run.
        ASSERT_EQ(1, ZQ_digestupdate(&src, msg.data(), 40));
        ASSERT_EQ(1, ZQ_md_ctx_copy(&dst, &src));
        if (row.dst == kEmpty) {
            EXPECT_NE(nullptr, dst.md_data);
            // Memory shared by the two records would be hashed into by both and released twice by
            // the cleanups below.
            EXPECT_NE(src.md_data, dst.md_data);
        } else {
            EXPECT_EQ(dstMemory, dst.md_data);
        }
        // The flag must follow the destination's memory. Taken from a bound source, it would leave
        // an owned area unfreed; cleared by an owned source, it would make cleanup free dstArea's
        // storage.
        EXPECT_EQ(row.dst == kBound, (dst.flags & ZQ_MD_CTX_FLAG_NOT_OWNED) != 0);
        EXPECT_EQ(row.src == kBound, (src.flags & ZQ_MD_CTX_FLAG_NOT_OWNED) != 0);
        uint8_t out[32];
        ASSERT_EQ(1, ZQ_digestupdate(&dst, msg.data() + 40, msg.size() - 40));
        ASSERT_EQ(1, ZQ_digestfinal(&dst, out, nullptr));
        EXPECT_EQ(zqtest::ToHex(want, 32), zqtest::ToHex(out, 32));
        EXPECT_EQ(1, ZQ_md_ctx_cleanup(&dst));
        EXPECT_EQ(1, ZQ_md_ctx_cleanup(&src));
    }
}

// Both Keccak forms give the same states, alone and absorbing at every rate
// (the vector form only where the processor has it).
TEST(MdLayer, KeccakFormsAgree) {
    zq::cpu::Probe();
    // The skip comes before the first vector call, which would stop the process with an illegal
    // instruction on a processor without these extensions.
    if (!zq::cpu::Avx512FVl()) GTEST_SKIP() << "no AVX-512F/VL here";
    uint64_t a[25], b[25];
    // The multiplier is odd and i + 1 runs from 1 to 25, so the products stay nonzero and distinct
    // even after 64-bit wrap. Two lanes swapped by one form would therefore show.
    for (int i = 0; i < 25; ++i) a[i] = b[i] = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i + 1);
    // The states are not reset between rounds, so each permutation starts from the last result and
    // the assertion stops at the first difference.
    for (int k = 0; k < 50; ++k) {
        zq::digest::keccak::PermuteScalar(a);
        zq::digest::keccak::PermuteAvx512(b);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "permutation " << k;
    }
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    // The four rates are those of SHA3-512, SHA3-384, SHA3-256 and SHA3-224. Each absorbs into the
    // state left by the one before, so the inputs are never a zero state.
    for (uint32_t rate : {72u, 104u, 136u, 144u}) {
        const size_t takenA = zq::digest::keccak::AbsorbBlocksScalar(a, data.data(), data.size(), rate);
        const size_t takenB = zq::digest::keccak::AbsorbBlocksAvx512(b, data.data(), data.size(), rate);
        // Only whole blocks are taken and the tail is left to the caller: at rate 72, 1000 / 72 =
        // 13 blocks, so 936 bytes are consumed and 64 remain.
        EXPECT_EQ(data.size() / rate * rate, takenA);
        EXPECT_EQ(takenA, takenB);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "rate " << rate;
    }
}

// The one-shot form allocates its state and frees it again.
TEST(MdLayer, OneShotDigest) {
    const ZQ_MD* md = ZQ_digest_lookup(ZQ_DIGEST_SHA3, 256, nullptr);
    const auto records = zqtest::ReadRsp("sha/SHA3_256ShortMsg.rsp");
    // The at call throws if the file holds fewer than six records, so a short file fails the test
    // instead of reading past the end.
    const auto& r = records.at(5);
    const Bytes msg = Message(r);
    uint8_t out[64];
    uint32_t n = 0;
    const size_t allocations = zqtest::PlatformAllocations(), releases = zqtest::PlatformReleases();
    ASSERT_EQ(1, ZQ_digest(msg.data(), msg.size(), out, &n, md));
    EXPECT_EQ(allocations + 1, zqtest::PlatformAllocations());
    EXPECT_EQ(releases + 1, zqtest::PlatformReleases());
    EXPECT_EQ(zqtest::ToHex(r.Hex("MD")), zqtest::ToHex(out, n));
    // An initialised record with no method or memory bound is not ready for use, and the check
    // must report it the same way as a null pointer.
    ZQ_MD_CTX unbound;
    ZQ_md_ctx_init(&unbound);
    EXPECT_EQ(ZQ_E_INVALID_ARG, ZQ_md_ctx_check(&unbound));
    EXPECT_EQ(ZQ_E_INVALID_ARG, ZQ_md_ctx_check(nullptr));
}

struct HmacFile {
    uint32_t family, bits;
    const char* file;
};
const HmacFile kHmacFiles[] = {
    {ZQ_DIGEST_SHA1, 160, "hmac/rfc-2202-sha1.txt"},     {ZQ_DIGEST_SHA2, 224, "hmac/rfc-4231-sha224.txt"},
    {ZQ_DIGEST_SHA2, 256, "hmac/rfc-4231-sha256.txt"},   {ZQ_DIGEST_SHA2, 384, "hmac/rfc-4231-sha384.txt"},
    {ZQ_DIGEST_SHA2, 512, "hmac/rfc-4231-sha512.txt"},
};

TEST(HmacLayer, BoundRecordsReproduceRfcCases) {
    for (const HmacFile& f : kHmacFiles) {
        const ZQ_MD* md = ZQ_mac_lookup(f.family, 0, f.bits);
        ASSERT_NE(nullptr, md);
        // The inner, outer and working records each get a third of this buffer, at offsets 0,
        // ctx_size and 2 * ctx_size, so none overwrites another's state.
        std::vector<uint8_t> areas(3 * md->ctx_size);
        ZQ_HMAC_CTX h;
        // The record is zeroed before the method is set and the areas are bound; the other order
        // would wipe both.
        std::memset(&h, 0, sizeof h);
        h.md = md;
        ZQ_md_ctx_bind(md, &h.i_ctx, areas.data());
        ZQ_md_ctx_bind(md, &h.o_ctx, areas.data() + md->ctx_size);
        ZQ_md_ctx_bind(md, &h.md_ctx, areas.data() + 2 * md->ctx_size);
        for (const auto& r : zqtest::ReadRsp(f.file)) {
            const Bytes key = r.Hex("Key");
            const Bytes msg = r.Hex("Msg");
            const Bytes want = r.Hex("MD");
            const size_t before = zqtest::PlatformAllocations();
            uint8_t out[64];
            uint32_t n = 0;
            ASSERT_EQ(1, ZQ_hmac_init(&h, key.data(), static_cast<int>(key.size())));
            ASSERT_EQ(1, ZQ_hmac_update(&h, msg.data(), msg.size()));
            ASSERT_EQ(1, ZQ_hmac_final(&h, out, &n));
            ASSERT_EQ(md->md_size, n);
            // Only as many bytes as the published answer holds are compared, while the length
            // check above still requires a full MAC.
            EXPECT_EQ(zqtest::ToHex(want), zqtest::ToHex(out, want.size())) << f.file << " line " << r.line;
            // Both restarts without the key give the same MAC again.
            ASSERT_EQ(1, ZQ_hmac_init(&h, nullptr, 0));
            ASSERT_EQ(1, ZQ_hmac_update(&h, msg.data(), msg.size()));
            ASSERT_EQ(1, ZQ_hmac_final(&h, out, &n));
            EXPECT_EQ(zqtest::ToHex(want), zqtest::ToHex(out, want.size())) << f.file << " line " << r.line;
            ASSERT_EQ(1, ZQ_hmac_restart(&h));
            ASSERT_EQ(1, ZQ_hmac_update(&h, msg.data(), msg.size()));
            ASSERT_EQ(1, ZQ_hmac_final(&h, out, &n));
            EXPECT_EQ(zqtest::ToHex(want), zqtest::ToHex(out, want.size())) << f.file << " line " << r.line;
            // Three MACs, one of them with fresh key setup, must all run in the bound areas.
            EXPECT_EQ(before, zqtest::PlatformAllocations());
        }
        EXPECT_EQ(1, ZQ_hmac_cleanup(&h));
        // Cleanup also drops the method, so the record cannot be keyed again until md is set anew.
        EXPECT_EQ(nullptr, h.md);
    }
    // There is no MAC over SHA-3, and a SHA-2 length that is found with a second argument of 0 is
    // refused with 1.
    EXPECT_EQ(nullptr, ZQ_mac_lookup(ZQ_DIGEST_SHA3, 0, 256));
    EXPECT_EQ(nullptr, ZQ_mac_lookup(ZQ_DIGEST_SHA2, 1, 256));
}

// The PBKDF2 inner loop on the compression function against the same loop
// run through the HMAC record; the record is only read.
TEST(HmacLayer, DirectIterationMatchesTheRecord) {
    for (const HmacFile& f : kHmacFiles) {
        const ZQ_MD* md = ZQ_mac_lookup(f.family, 0, f.bits);
        std::vector<uint8_t> areas(3 * md->ctx_size);
        ZQ_HMAC_CTX h;
        std::memset(&h, 0, sizeof h);
        h.md = md;
        ZQ_md_ctx_bind(md, &h.i_ctx, areas.data());
        ZQ_md_ctx_bind(md, &h.o_ctx, areas.data() + md->ctx_size);
        ZQ_md_ctx_bind(md, &h.md_ctx, areas.data() + 2 * md->ctx_size);
        const Bytes key(150, 0x2B);
        // The lengths cover an empty key, a short one, one that fills the block exactly, and 150
        // bytes, which is beyond even the 128-byte block and so has to be hashed first.
        for (uint32_t keyLength : {0u, 7u, md->block_size, 150u}) {
            // The key pointer stays non-null at length 0, unlike the null key that asks for the
            // old one.
            ASSERT_EQ(1, ZQ_hmac_init(&h, key.data(), static_cast<int>(keyLength)));
            // The second length stands for PBKDF2's last output block when it is cut short: only 5
            // bytes of t are accumulated, though u keeps its full size.
            for (uint32_t n : {md->md_size, 5u}) {
                Bytes u(md->md_size), t(n), u2, t2;
                for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(i * 11 + keyLength);
                // The sum starts as the first n bytes of u, as PBKDF2 starts T from U1.
                for (size_t i = 0; i < n; ++i) t[i] = u[i];
                u2 = u;
                t2 = t;
                // The reference loop below uses the same keyed record, so iteration must leave its
                // three areas byte for byte as they were.
                const std::vector<uint8_t> areasBefore = areas;
                ASSERT_EQ(1, ZQ_hmac_iterate(&h, u.data(), t.data(), n, 6));
                EXPECT_EQ(areasBefore, areas);
                for (int j = 0; j < 6; ++j) {
                    ASSERT_EQ(1, ZQ_hmac_restart(&h));
                    ASSERT_EQ(1, ZQ_hmac_update(&h, u2.data(), u2.size()));
                    // The result overwrites the message it came from, which makes it the next
                    // round's input. All of u2 feeds that round even when only n bytes go into t2.
                    ASSERT_EQ(1, ZQ_hmac_final(&h, u2.data(), nullptr));
                    for (size_t k = 0; k < n; ++k) t2[k] ^= u2[k];
                }
                // The final u is compared as well as the sum. With n = 5, t alone would not show
                // an error in the later bytes of the last round.
                EXPECT_EQ(zqtest::ToHex(u2), zqtest::ToHex(u)) << f.file << " key " << keyLength << " n " << n;
                EXPECT_EQ(zqtest::ToHex(t2), zqtest::ToHex(t)) << f.file << " key " << keyLength << " n " << n;
            }
        }
        ZQ_hmac_cleanup(&h);
    }
}

}  // namespace
