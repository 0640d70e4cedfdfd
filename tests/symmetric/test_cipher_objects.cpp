// The cipher objects at the algorithm layer, on both AES implementations (the
// AES-NI kernels and the portable routines, forced by the test hook): the
// published SP 800-38A and IEEE 1619 answers under their own keys (which the
// strength rule refuses, so the key goes to SetKeyImpl directly), key
// recovery from both schedule layouts, and the key operations that must
// behave alike on both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "symmetric/zq_aes_block.h"
#include "symmetric/zq_aes_ciphers.h"
#include "symmetric/zq_cipher_lookup.h"
#include "zq_cpu_features.h"
#include "zq_module_state.h"
#include "zq_vectors.h"

namespace {

using namespace zq::symmetric;
using zqtest::Bytes;
using zqtest::FromHex;
using zqtest::ToHex;

enum class Impl { kAesNi, kPortable };

// One cipher object in aligned memory of its own.
class Object {
public:
    Object(uint32_t mode, uint32_t bits) {
        entry_ = ZQ_cipher_lookup(ZQ_CIPHER_AES, mode, bits);
        EXPECT_NE(entry_, nullptr) << "mode " << mode << " bits " << bits;
        if (entry_ == nullptr) return;
        EXPECT_EQ(ZQ_S_OK, entry_->construct(memory_, entry_->objectSize, &cipher_));
    }
    ~Object() {
        if (cipher_ != nullptr) cipher_->~ICipher();
    }
    ICipher* operator->() const { return cipher_; }
    ICipher& operator*() const { return *cipher_; }
    // The implementation layer underneath the public checks.
    CipherBase& base() const { return *static_cast<CipherBase*>(cipher_); }
    bool ok() const { return cipher_ != nullptr; }

private:
    const CipherFactoryEntry* entry_ = nullptr;
    ICipher* cipher_ = nullptr;
    alignas(16) uint8_t memory_[1024];
};

class CipherObjects : public ::testing::TestWithParam<Impl> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize()); }
    static void TearDownTestSuite() { zq::module::CoreUninitialize(); }
    // Each test builds its objects after this, so no key crosses implementations.
    void SetUp() override {
        if (GetParam() == Impl::kAesNi && !zq::cpu::AesNi()) GTEST_SKIP() << "no AES-NI here";
        ZQ_test_force_portable_aes(GetParam() == Impl::kPortable ? 1 : 0);
        ASSERT_EQ(GetParam() == Impl::kAesNi, zq::symmetric::aes::UseAesNi());
    }
    void TearDown() override { ZQ_test_force_portable_aes(0); }
};

// Runs the algorithm layer directly: SetKeyImpl, then ProcessImpl each way.
void CheckKnownAnswer(uint32_t mode, uint32_t bits, const Bytes& key, const Bytes& iv, const Bytes& pt,
                      const Bytes& ct, const std::string& where) {
    Object o(mode, bits);
    ASSERT_TRUE(o.ok());
    ASSERT_EQ(ZQ_S_OK, o.base().SetKeyImpl(zq::ConstSpan(key.data(), static_cast<uint32_t>(key.size())))) << where;
    const Bytes ivBefore = iv;
    Bytes out(pt.size());
    const zq::ConstSpan ivSpan(iv.data(), static_cast<uint32_t>(iv.size()));
    o.base().ProcessImpl(operation::Encrypt, zq::ConstSpan(pt.data(), static_cast<uint32_t>(pt.size())), ivSpan,
                         zq::MutableSpan(out.data(), static_cast<uint32_t>(out.size())));
    EXPECT_EQ(ToHex(ct), ToHex(out)) << where << " encrypt";
    o.base().ProcessImpl(operation::Decrypt, zq::ConstSpan(ct.data(), static_cast<uint32_t>(ct.size())), ivSpan,
                         zq::MutableSpan(out.data(), static_cast<uint32_t>(out.size())));
    EXPECT_EQ(ToHex(pt), ToHex(out)) << where << " decrypt";
    EXPECT_EQ(ivBefore, iv) << where;
    // The key comes back from the schedule this implementation made.
    Bytes recovered(key.size());
    EXPECT_EQ(ZQ_S_OK, o.base().GetKeyImpl(zq::MutableSpan(recovered.data(), static_cast<uint32_t>(recovered.size()))))
        << where;
    EXPECT_EQ(ToHex(key), ToHex(recovered)) << where << " key recovery";
}

struct ModeName {
    const char* tag;
    uint32_t mode;
};
const ModeName kSp80038aModes[] = {{"ECB-AES", ZQ_CIPHER_MODE_ECB},
                                   {"CBC-AES", ZQ_CIPHER_MODE_CBC},
                                   {"CFB8-AES", ZQ_CIPHER_MODE_CFB8},
                                   {"CFB128-AES", ZQ_CIPHER_MODE_CFB128}};

TEST_P(CipherObjects, Sp80038aAppendixF) {
    size_t seen = 0;
    for (const zqtest::RspRecord& r : zqtest::ReadRsp("aes/SP800-38A_AppendixF.txt")) {
        ASSERT_FALSE(r.section.empty());
        const std::string name = r.section.begin()->first;
        uint32_t mode = 0;
        for (const ModeName& m : kSp80038aModes)
            if (name.find(std::string(" ") + m.tag) != std::string::npos) mode = m.mode;
        ASSERT_NE(0u, mode) << name;
        const Bytes key = r.Hex("KEY");
        const Bytes iv = r.Has("IV") ? r.Hex("IV") : Bytes();
        CheckKnownAnswer(mode, static_cast<uint32_t>(key.size() * 8), key, iv, r.Hex("PLAINTEXT"),
                         r.Hex("CIPHERTEXT"), name);
        // The published keys carry more than 56 bits: the public face refuses them.
        Object o(mode, static_cast<uint32_t>(key.size() * 8));
        EXPECT_EQ(ZQ_E_NO_MATCH, o->SetKey(zq::ConstSpan(key.data(), static_cast<uint32_t>(key.size())))) << name;
        ++seen;
    }
    EXPECT_EQ(8u, seen);  // ECB, CBC, CFB8, CFB128, each with AES-128 and AES-256
}

// The IEEE 1619 Annex B file: "Name: value" records, a trailing backslash
// continues a value on the next line, "Test:" ends a record.
struct XtsRecord {
    Bytes key, iv, pt, ct;
    std::string comment;
};

std::vector<XtsRecord> ReadAnnexB() {
    std::vector<XtsRecord> out;
    std::string text = zqtest::ReadFile(zqtest::VectorPath("aes/XTS_IEEE1619-2007_AnnexB.txt"));
    XtsRecord cur;
    std::string field, value;
    size_t pos = 0;
    auto finish = [&]() {
        if (field == "Key") cur.key = FromHex(value);
        if (field == "IV") cur.iv = FromHex(value);
        if (field == "Plaintext") cur.pt = FromHex(value);
        if (field == "Ciphertext") cur.ct = FromHex(value);
        if (field == "Comment") cur.comment = value;
        field.clear();
        value.clear();
    };
    bool continued = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string part;
        if (continued) {
            part = line;
        } else {
            if (line.empty() || line[0] == '#') continue;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            field = line.substr(0, colon);
            part = line.substr(colon + 1);
            if (field == "Test") {
                field.clear();
                out.push_back(cur);
                cur = XtsRecord();
                continue;
            }
        }
        continued = !part.empty() && part.back() == '\\';
        if (continued) part.pop_back();
        value += part;
        if (!continued) finish();
    }
    return out;
}

TEST_P(CipherObjects, XtsIeee1619AnnexB) {
    const std::vector<XtsRecord> records = ReadAnnexB();
    ASSERT_EQ(19u, records.size());
    bool sawPartial = false;
    for (const XtsRecord& r : records) {
        ASSERT_EQ(0u, r.key.size() % 2);
        sawPartial |= r.pt.size() % 16 != 0;
        CheckKnownAnswer(ZQ_CIPHER_MODE_XTS, static_cast<uint32_t>(r.key.size() / 2 * 8), r.key, r.iv, r.pt, r.ct,
                         r.comment);
    }
    EXPECT_TRUE(sawPartial);
}

// CAVP XTSGen: the tweak as a 16-byte string, or as a data-unit number that a
// caller passes as its little-endian bytes (as few as it needs: the object
// pads the tweak with zeros). Data units of a bit length that is not whole
// bytes are outside what a byte interface can express and are skipped.
TEST_P(CipherObjects, XtsGenCavp) {
    struct File {
        const char* name;
        uint32_t bits;
        bool seqno;
    };
    const File files[] = {{"aes/XTSGenAES128_tweak_hexstr.rsp", 128, false},
                          {"aes/XTSGenAES256_tweak_hexstr.rsp", 256, false},
                          {"aes/XTSGenAES128_tweak_dataunitseqno.rsp", 128, true},
                          {"aes/XTSGenAES256_tweak_dataunitseqno.rsp", 256, true}};
    size_t partial = 0;
    for (const File& f : files) {
        size_t run = 0;
        for (const zqtest::RspRecord& r : zqtest::ReadRsp(f.name)) {
            const long bitsLen = r.Int("DataUnitLen");
            if (bitsLen % 8 != 0) continue;
            Bytes tweak;
            if (f.seqno) {
                unsigned long long n = std::stoull(r.Get("DataUnitSeqNumber"));
                do {
                    tweak.push_back(static_cast<uint8_t>(n));
                    n >>= 8;
                } while (n != 0);
            } else {
                tweak = r.Hex("i");
            }
            partial += (bitsLen / 8) % 16 != 0;
            CheckKnownAnswer(ZQ_CIPHER_MODE_XTS, f.bits, r.Hex("Key"), tweak, r.Hex("PT"), r.Hex("CT"),
                             std::string(f.name) + " line " + std::to_string(r.line));
            if (HasFailure()) return;
            ++run;
        }
        EXPECT_GT(run, 0u) << f.name;
    }
    EXPECT_GT(partial, 0u);  // ciphertext stealing is among them
}

// Strength-valid keys: only the last 7 bytes of each AES key are non-zero.
Bytes WeakKey(uint32_t size, uint32_t pieces, uint8_t seed) {
    Bytes k(size, 0);
    const uint32_t piece = size / pieces;
    for (uint32_t p = 0; p < pieces; ++p)
        for (uint32_t i = piece - 7; i < piece; ++i) k[p * piece + i] = static_cast<uint8_t>(seed + 13 * p + 7 * i + 1);
    return k;
}

struct Descriptor {
    uint32_t mode, bits;
};
const Descriptor kAll[] = {{1, 128}, {1, 256}, {2, 128}, {2, 256}, {3, 128},
                           {3, 256}, {6, 128}, {6, 256}, {18, 128}, {18, 256}};

TEST_P(CipherObjects, KeySetRecoverCompareClear) {
    for (const Descriptor& d : kAll) {
        SCOPED_TRACE("mode " + std::to_string(d.mode) + " bits " + std::to_string(d.bits));
        Object a(d.mode, d.bits), b(d.mode, d.bits);
        ASSERT_TRUE(a.ok() && b.ok());
        const CipherTraits& t = a->GetTraits();
        const Bytes k1 = WeakKey(t.keySize, KeyPieces(t), 1), k2 = WeakKey(t.keySize, KeyPieces(t), 2);
        EXPECT_TRUE(a->IsEqual(*b));  // both without a key
        ASSERT_EQ(ZQ_S_OK, a->SetKey(zq::ConstSpan(k1.data(), t.keySize)));
        EXPECT_FALSE(a->IsEqual(*b));
        EXPECT_FALSE(b->IsEqual(*a));
        ASSERT_EQ(ZQ_S_OK, b->SetKey(zq::ConstSpan(k2.data(), t.keySize)));
        EXPECT_FALSE(a->IsEqual(*b));
        ASSERT_EQ(ZQ_S_OK, b->SetKey(zq::ConstSpan(k1.data(), t.keySize)));
        EXPECT_TRUE(a->IsEqual(*b));

        Bytes got(t.keySize + 1, 0xEE);
        uint32_t written = 0;
        EXPECT_EQ(ZQ_S_OK, a->GetKey(zq::MutableSpan(got.data(), t.keySize + 1), written));
        EXPECT_EQ(t.keySize, written);
        EXPECT_EQ(0xEE, got[t.keySize]);
        got.resize(t.keySize);
        EXPECT_EQ(ToHex(k1), ToHex(got));

        // A refused key leaves the previous key in place.
        Bytes strong = k2;
        strong[0] = 1;
        EXPECT_EQ(ZQ_E_NO_MATCH, a->SetKey(zq::ConstSpan(strong.data(), t.keySize)));
        EXPECT_TRUE(a->IsEqual(*b));
        EXPECT_EQ(ZQ_E_INVALID_ARG, a->SetKey(zq::ConstSpan(k2.data(), t.keySize - 1)));
        EXPECT_TRUE(a->IsEqual(*b));

        EXPECT_EQ(ZQ_S_OK, a->ClearKey());
        EXPECT_EQ(ZQ_E_INVALID_STATE, a->GetKey(zq::MutableSpan(got.data(), t.keySize), written));
        EXPECT_FALSE(a->IsEqual(*b));
        EXPECT_EQ(ZQ_S_OK, b->ClearKey());
        EXPECT_TRUE(a->IsEqual(*b));
    }
}

// Different classes never compare equal, whatever their keys.
TEST_P(CipherObjects, ClassesDiffer) {
    Object ecb(1, 128), cbc(2, 128), ecb256(1, 256);
    const Bytes k = WeakKey(16, 1, 3);
    ASSERT_EQ(ZQ_S_OK, ecb->SetKey(zq::ConstSpan(k.data(), 16)));
    ASSERT_EQ(ZQ_S_OK, cbc->SetKey(zq::ConstSpan(k.data(), 16)));
    EXPECT_FALSE(ecb->IsEqual(*cbc));
    EXPECT_NE(ecb->GetTypeId(), cbc->GetTypeId());
    EXPECT_NE(ecb->GetTypeId(), ecb256->GetTypeId());
    EXPECT_FALSE(ecb256->IsEqual(*ecb));
}

// The strength rule at the object: the first 9 bytes of a 16-byte key must
// be zero; XTS checks each half on its own.
TEST_P(CipherObjects, StrengthRule) {
    struct Row {
        uint32_t mode, bits, size, nonZeroAt;
        ZQ_RESULT expected;
    };
    const Row rows[] = {
        {2, 128, 16, 9, ZQ_S_OK},        {2, 128, 16, 8, ZQ_E_NO_MATCH},  {2, 128, 16, 0, ZQ_E_NO_MATCH},
        {2, 256, 32, 25, ZQ_S_OK},       {2, 256, 32, 24, ZQ_E_NO_MATCH}, {6, 128, 32, 9, ZQ_S_OK},
        {6, 128, 32, 8, ZQ_E_NO_MATCH},  {6, 128, 32, 25, ZQ_S_OK},       {6, 128, 32, 24, ZQ_E_NO_MATCH},
        {6, 256, 64, 57, ZQ_S_OK},       {6, 256, 64, 56, ZQ_E_NO_MATCH}, {18, 128, 16, 15, ZQ_S_OK},
    };
    for (const Row& r : rows) {
        Object o(r.mode, r.bits);
        Bytes key(r.size, 0);
        key[r.nonZeroAt] = 0x80;
        EXPECT_EQ(r.expected, o->SetKey(zq::ConstSpan(key.data(), r.size)))
            << "mode " << r.mode << " bits " << r.bits << " byte " << r.nonZeroAt;
    }
}

// Key recovery reads the schedule's round count; a count no AES key has is
// refused rather than read as some key length.
TEST_P(CipherObjects, RecoverKeyRoundCounts) {
    const Bytes key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    for (uint32_t len : {16u, 24u, 32u}) {
        AES_KEY enc;
        ASSERT_EQ(ZQ_S_OK, aes::ZQ_aes_set_key(key.data(), len, &enc, nullptr));
        Bytes out(len);
        EXPECT_EQ(ZQ_S_OK, aes::RecoverKey(enc, zq::MutableSpan(out.data(), len)));
        EXPECT_EQ(ToHex(key.data(), len), ToHex(out));
        EXPECT_EQ(ZQ_E_INVALID_ARG, aes::RecoverKey(enc, zq::MutableSpan(out.data(), len - 1)));
        EXPECT_EQ(ZQ_E_INVALID_ARG, aes::RecoverKey(enc, zq::MutableSpan(nullptr, len)));
        enc.rounds = 7;  // no AES key has 7 or 8 rounds
        EXPECT_EQ(ZQ_E_UNEXPECTED, aes::RecoverKey(enc, zq::MutableSpan(out.data(), len)));
    }
    AES_KEY enc;
    EXPECT_EQ(ZQ_E_INVALID_ARG, aes::ZQ_aes_set_key(key.data(), 20, &enc, nullptr));
    EXPECT_EQ(ZQ_E_INVALID_ARG, aes::ZQ_aes_set_key(nullptr, 16, &enc, nullptr));
}

INSTANTIATE_TEST_SUITE_P(BothImplementations, CipherObjects, ::testing::Values(Impl::kAesNi, Impl::kPortable),
                         [](const ::testing::TestParamInfo<Impl>& i) {
                             return i.param == Impl::kAesNi ? std::string("AesNi") : std::string("Portable");
                         });

// The factory: exactly the ten triples, the constructor's argument checks,
// and the replacement of the object `out` held before.
TEST(CipherFactory, LookupAndConstruct) {
    struct Row {
        uint32_t alg, mode, bits;
        bool found;
    };
    const Row rows[] = {{2, 1, 128, true},  {2, 18, 256, true}, {2, 6, 256, true},  {1, 2, 128, false},
                        {2, 4, 128, false}, {2, 2, 192, false}, {2, 0, 128, false}, {3, 1, 128, false}};
    for (const Row& r : rows) {
        const CipherFactoryEntry* e = ZQ_cipher_lookup(r.alg, r.mode, r.bits);
        EXPECT_EQ(r.found, e != nullptr) << r.alg << "/" << r.mode << "/" << r.bits;
        if (e != nullptr) {
            EXPECT_EQ(r.mode, e->traits->mode);
            EXPECT_EQ(r.bits, e->traits->keyBits);
        }
    }
    const CipherFactoryEntry* e = ZQ_cipher_lookup(2, 3, 128);
    ASSERT_NE(nullptr, e);
    alignas(16) uint8_t a[1024], b[1024];
    ICipher* out = nullptr;
    EXPECT_EQ(ZQ_E_INVALID_ARG, e->construct(nullptr, e->objectSize, &out));
    EXPECT_EQ(ZQ_E_INVALID_ARG, e->construct(a, e->objectSize + 1, &out));
    EXPECT_EQ(ZQ_E_INVALID_ARG, e->construct(a, e->objectSize - 1, &out));
    EXPECT_EQ(nullptr, out);
    ASSERT_EQ(ZQ_S_OK, e->construct(a, e->objectSize, &out));
    EXPECT_EQ(static_cast<void*>(a), static_cast<void*>(out));
    ASSERT_EQ(ZQ_S_OK, e->construct(b, e->objectSize, &out));
    EXPECT_EQ(static_cast<void*>(b), static_cast<void*>(out));
    EXPECT_EQ(&aes::Cfb128_128CipherTraits, &out->GetTraits());
    out->~ICipher();
}

}  // namespace
