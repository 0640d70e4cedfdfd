// MAC contexts against published answers (RFC 2202, RFC 4231, CAVP HMACVS,
// Wycheproof) and against OpenSSL's HMAC for random keys, messages and cuts.
// Keys shorter than, equal to and longer than the block all occur.
#include <random>
#include <set>
#include <string>

#include "digest_client.h"

namespace {

using digesttest::Algo;
using digesttest::Bytes;
using digesttest::MacCtx;

// The tests take keys, messages and tags from vector files or a seeded generator, run them through
// MAC contexts behind the exported function table, and compare the results as hex. Most of them
// keep one context per digest and go through KeyedMac, which rekeys it and then feeds the message
// in two parts, so traces of an earlier key or message would show as a wrong tag. ByBits picks the
// digest by output length, and BlockOf gives the block length that decides whether a key counts as
// short, equal or long.
class MacVectors : public zqtest::ModuleTest {};

// SHA-3 is passed over because 224, 256, 384 and 512 name a digest in both families; without it
// the length alone picks one. An unknown length throws, which fails the calling test.
const Algo& ByBits(uint32_t bits) {
    for (const Algo& a : digesttest::Algos())
        if (a.family != ZQ_DIGEST_SHA3 && a.bits == bits) return a;
    throw std::runtime_error("no such MAC");
}

// The comparison is strict: 256 still has a 64-byte block, while 384 and 512 have 128.
uint32_t BlockOf(const Algo& a) { return a.bits > 256 ? 128 : 64; }

// Rekeys the context with each record's key, then MACs whole and cut.
Bytes KeyedMac(const CryptoExportTable& t, MacCtx& m, const Bytes& key, const Bytes& msg, size_t split) {
    // An empty vector may return a null data pointer, so a zero-length key is passed as a real
    // address with length 0.
    static const uint8_t none = 0;
    EXPECT_ZQ(ZQ_S_OK, t.CryptoMacInit(m.ctx, key.empty() ? &none : key.data(), static_cast<uint32_t>(key.size())));
    return m.Mac(msg, split);
}

TEST_F(MacVectors, RfcCases) {
    const std::pair<uint32_t, const char*> files[] = {{160, "hmac/rfc-2202-sha1.txt"},
                                                      {224, "hmac/rfc-4231-sha224.txt"},
                                                      {256, "hmac/rfc-4231-sha256.txt"},
                                                      {384, "hmac/rfc-4231-sha384.txt"},
                                                      {512, "hmac/rfc-4231-sha512.txt"}};
    for (const auto& f : files) {
        const Algo& a = ByBits(f.first);
        MacCtx m(T(), a, {});
        std::set<bool> longKeys;
        for (const auto& r : zqtest::ReadRsp(f.second)) {
            const Bytes key = r.Hex("Key"), msg = r.Hex("Msg");
            // A key of exactly one block counts as within it. The set ends with two entries only
            // if the file held both kinds.
            longKeys.insert(key.size() > BlockOf(a));
            const std::string want = zqtest::ToHex(r.Hex("MD"));
            EXPECT_EQ(want, zqtest::ToHex(KeyedMac(T(), m, key, msg, 0))) << f.second << " line " << r.line;
            // No new key is set here, so finishing the MAC above must leave the context ready to
            // start again under the same key.
            EXPECT_EQ(want, zqtest::ToHex(m.Mac(msg, msg.size() / 3))) << f.second << " line " << r.line;
            // A context created with the key gives the same.
            MacCtx fresh(T(), a, key);
            EXPECT_EQ(want, zqtest::ToHex(fresh.Mac(msg))) << f.second << " line " << r.line;
        }
        EXPECT_EQ(2u, longKeys.size()) << f.second << ": keys both within and beyond the block";
    }
}

// HMACVS tags are truncated to Tlen: the first Tlen bytes of the MAC.
TEST_F(MacVectors, CavpHmacvs) {
    std::set<std::pair<uint32_t, int>> keyKinds;  // (bits, -1 shorter / 0 equal / 1 longer)
    std::unique_ptr<MacCtx> m;
    uint32_t current = 0;
    for (const auto& r : zqtest::ReadRsp("hmac/HMAC.rsp")) {
        const uint32_t bits = static_cast<uint32_t>(std::stoul(r.section.at("L"))) * 8;
        // No digest has 0 bits, so the first record always creates a context; later ones reuse it
        // until the section's L changes, for example from 20 bytes (160 bits) to 28 (224).
        if (bits != current) {
            m.reset(new MacCtx(T(), ByBits(bits), {}));
            current = bits;
        }
        const Bytes key = r.Hex("Key"), msg = r.Hex("Msg"), tag = r.Hex("Mac");
        ASSERT_EQ(static_cast<size_t>(r.Int("Klen")), key.size());
        const uint32_t block = BlockOf(ByBits(bits));
        keyKinds.insert({bits, key.size() < block ? -1 : key.size() == block ? 0 : 1});
        // The modulus is size + 1, so the cut can fall at either end and an empty message does not
        // divide by zero.
        const Bytes mac = KeyedMac(T(), *m, key, msg, static_cast<size_t>(r.line) % (msg.size() + 1));
        // The comparison below reads tag.size() bytes from mac, so a longer tag has to stop the
        // test first.
        ASSERT_LE(tag.size(), mac.size());
        EXPECT_EQ(zqtest::ToHex(tag), zqtest::ToHex(mac.data(), tag.size())) << "HMAC.rsp line " << r.line;
    }
    // Five digests times three key kinds make 15.
    EXPECT_EQ(15u, keyKinds.size()) << "each digest with shorter, equal and longer keys";
}

// Wycheproof: only full-length tags apply (a MAC context writes the whole
// MAC); valid tags must match, invalid ones must not.
TEST_F(MacVectors, Wycheproof) {
    for (uint32_t bits : {160u, 224u, 256u, 384u, 512u}) {
        const Algo& a = ByBits(bits);
        const std::string file = "hmac/wycheproof_hmac_" + std::string(bits == 160 ? "sha1" : "sha") +
                                 (bits == 160 ? "" : std::to_string(bits)) + "_test.json";
        const zqtest::Json doc = zqtest::ReadJson(file);
        MacCtx m(T(), a, {});
        size_t used = 0;
        for (const auto& group : doc["testGroups"].items) {
            if (static_cast<uint32_t>(group["tagSize"].Int()) != bits) continue;
            for (const auto& tc : group["tests"].items) {
                const Bytes key = zqtest::FromHex(tc["key"].str()), msg = zqtest::FromHex(tc["msg"].str());
                // Decoding and encoding again puts the tag in the same hex form as the computed
                // MAC, so letter case in the file cannot decide the result.
                const std::string tag = zqtest::ToHex(zqtest::FromHex(tc["tag"].str()));
                const std::string mac = zqtest::ToHex(KeyedMac(T(), m, key, msg, msg.size() / 2));
                if (tc["result"].str() == "valid") {
                    EXPECT_EQ(tag, mac) << file << " tcId " << tc["tcId"].Int();
                } else {
                    EXPECT_NE(tag, mac) << file << " tcId " << tc["tcId"].Int();
                }
                ++used;
            }
        }
        // If every group were skipped for its tag size, the loops would pass without testing
        // anything.
        EXPECT_LT(0u, used) << file;
    }
}

TEST_F(MacVectors, RandomKeysAndSplitsAgainstOpenssl) {
    std::mt19937 rng(4231);
    for (const Algo& a : digesttest::MacAlgos()) {
        const uint32_t block = BlockOf(a);
        MacCtx m(T(), a, {});
        for (int round = 0; round < 30; ++round) {
            // Keys around the block length on purpose.
            const size_t keyLength = round < 3 ? block - 1 + round : rng() % 300;
            Bytes key(keyLength), msg(rng() % 1000);
            for (auto& b : key) b = static_cast<uint8_t>(rng());
            for (auto& b : msg) b = static_cast<uint8_t>(rng());
            EXPECT_EQ(zqtest::ToHex(digesttest::EvpHmac(a, key, msg)),
                      zqtest::ToHex(KeyedMac(T(), m, key, msg, rng() % (msg.size() + 1))))
                << a.evp << " key " << key.size() << " message " << msg.size();
        }
    }
}

}  // namespace
