// White-box tests of the RSA family on the test flavour of the core: every
// heap block released on every path (success, refusal and each allocation
// failing in turn), and no released block still holding key material.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "rsa/zq_asym_slots.h"
#include "zq_module_state.h"
#include "zq_ossl_services.h"
#include "zq_platform.h"
#include "zq_test_platform.h"
#include "zq_vectors.h"

namespace {

using zqtest::Bytes;

// OpenSSL's memory must come from the counting platform layer from the start.
class Services : public ::testing::Environment {
public:
    void SetUp() override { zq::ossl::InstallServices(); }
};
const auto* const g_services = ::testing::AddGlobalTestEnvironment(new Services);

struct Key {
    Bytes c[8];  // e, d, n, p, q, dmp1, dmq1, iqmp
    Bytes blob;
};

void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

Bytes Pack(const Key& k, uint32_t bits) {
    Bytes b(56);
    PutLe32(b, 0, 16);
    PutLe32(b, 4, 256);
    PutLe32(b, 8, 1);
    PutLe32(b, 16, 0x5253414B);
    PutLe32(b, 20, bits);
    for (size_t i = 0; i < 8; ++i) {
        PutLe32(b, 24 + 4 * i, static_cast<uint32_t>(k.c[i].size()));
        b.insert(b.end(), k.c[i].begin(), k.c[i].end());
    }
    PutLe32(b, 12, static_cast<uint32_t>(b.size() - 16));
    return b;
}

const Key& GoKey() {
    static const Key k = [] {
        Key key;
        const char* names[8] = {"e", "d", "n", "p", "q", "dmp1", "dmq1", "iqmp"};
        for (const auto& r : zqtest::ReadRsp("rsa/RSA_PKCS1v15_decrypt_go_512.txt")) {
            if (!r.Has("n")) continue;
            for (size_t i = 0; i < 8; ++i) key.c[i] = r.Hex(names[i]);
            break;
        }
        key.blob = Pack(key, 512);
        return key;
    }();
    return k;
}

// A big number's words lie least significant first, so on this processor
// its bytes in memory are the big-endian bytes reversed: search for 16 of
// them from the middle.
Bytes InMemory(const Bytes& bigEndian) {
    Bytes r(bigEndian.rbegin(), bigEndian.rend());
    const size_t from = r.size() / 2 - 8;
    return Bytes(r.begin() + static_cast<long>(from), r.begin() + static_cast<long>(from + 16));
}

// A Montgomery context of a prime p keeps the word -p^-1 mod 2^64 beside
// the numbers the library clears: 64 bits of p, little-endian in memory.
Bytes MontgomeryWord(const Bytes& bigEndian) {
    uint64_t low = 0;
    for (size_t i = 0; i < 8; ++i) low |= uint64_t{bigEndian[bigEndian.size() - 1 - i]} << (8 * i);
    uint64_t inverse = low;  // Newton's iteration doubles the correct low bits each round
    for (int i = 0; i < 6; ++i) inverse *= 2 - low * inverse;
    const uint64_t n0 = 0 - inverse;
    Bytes r(8);
    for (size_t i = 0; i < 8; ++i) r[i] = static_cast<uint8_t>(n0 >> (8 * i));
    return r;
}

class RsaWhitebox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
        ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
        // The library's one-time set-up allocates for good on first use.
        Bytes buffer(256);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ZqAsymContext* h = nullptr;
        const size_t before = zqtest::PlatformAllocations();
        ASSERT_EQ(ZQ_S_OK, CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_PKCS1, GoKey().blob.data(),
                                            static_cast<uint32_t>(GoKey().blob.size()), buffer.data(), &size, &h));
        // The key's numbers come from the counting layer, or nothing here is shown.
        ASSERT_LT(before, zqtest::PlatformAllocations());
        RoundTrip(h);
        ASSERT_EQ(ZQ_S_OK, CryptoAsymDestroy(h));
    }
    void TearDown() override {
        zqtest::PlatformFailAllocationsAfter(-1);
        zqtest::PlatformWatchReleases({});
        zq::module::CoreUninitialize();
    }

    // Encrypt and decrypt with both paddings; 1 when everything worked.
    static int RoundTrip(ZqAsymContext* h) {
        const Bytes m(20, 0x42), random(64, 0x17);
        int ok = 1;
        for (uint32_t padding : {ZQ_RSA_PAD_PKCS1, ZQ_RSA_PAD_OAEP}) {
            Bytes ct(64), pt(64);
            uint32_t rl = 64, ol = 64;
            ok &= CryptoAsymEncrypt(h, padding, m.data(), 20, random.data(), &rl, ct.data(), &ol) == ZQ_S_OK;
            ol = 64;
            ok &= CryptoAsymDecrypt(h, padding, ct.data(), 64, pt.data(), &ol) == ZQ_S_OK;
            ok &= ol == 20 && std::equal(m.begin(), m.end(), pt.begin());
        }
        return ok;
    }
};

TEST_F(RsaWhitebox, KeyMaterialIsWipedBeforeRelease) {
    const Key& key = GoKey();
    // Each private component, on the path that uses it: CRT values, and d
    // alone in a key without them.
    Key dOnly;
    for (size_t i : {0, 1, 2}) dOnly.c[i] = key.c[i];
    const Bytes dOnlyBlob = Pack(dOnly, 512);
    // Each private component, then the Montgomery words of p and q.
    const std::vector<Bytes> patterns = {InMemory(key.c[1]), InMemory(key.c[3]), InMemory(key.c[4]),
                                         InMemory(key.c[5]), InMemory(key.c[6]), InMemory(key.c[7]),
                                         MontgomeryWord(key.c[3]), MontgomeryWord(key.c[4])};
    for (size_t i = 0; i < patterns.size(); ++i) {
        SCOPED_TRACE(i);
        const size_t live = zqtest::PlatformLiveBlocks();
        zqtest::PlatformWatchReleases(patterns[i]);
        for (const Bytes* blob : {&key.blob, &dOnlyBlob}) {
            Bytes buffer(256);
            uint32_t size = static_cast<uint32_t>(buffer.size());
            ZqAsymContext* h = nullptr;
            ASSERT_EQ(ZQ_S_OK, CryptoAsymCreate(ZQ_ALG_RSA, 0, blob->data(), static_cast<uint32_t>(blob->size()),
                                                buffer.data(), &size, &h));
            EXPECT_EQ(1, RoundTrip(h));
            Bytes state(1024);
            uint32_t stateSize = static_cast<uint32_t>(state.size());
            EXPECT_EQ(ZQ_S_OK, CryptoAsymExportState(h, ZQ_KEY_EXPORT_FULL, state.data(), &stateSize));
            EXPECT_EQ(ZQ_S_OK, CryptoAsymDestroy(h));
        }
        EXPECT_EQ(0u, zqtest::PlatformReleasesHoldingPattern());
        EXPECT_EQ(live, zqtest::PlatformLiveBlocks());
    }
    // The watch sees what it is meant to see: an unwiped release counts.
    zqtest::PlatformWatchReleases(InMemory(key.c[1]));
    void* p = ZQ_platform_alloc(64);
    std::memcpy(p, InMemory(key.c[1]).data(), 16);
    ZQ_platform_free(p);
    EXPECT_EQ(1u, zqtest::PlatformReleasesHoldingPattern());
}

// Create, use and destroy with the n-th allocation failing, for every n up
// to the first run that needs no refusal: a failure code, nothing left
// allocated, nothing unwiped.
TEST_F(RsaWhitebox, EveryAllocationFailureIsCleanedUp) {
    const Key& key = GoKey();
    zqtest::PlatformWatchReleases(InMemory(key.c[1]));
    bool completed = false;
    for (long n = 0; n < 400 && !completed; ++n) {
        SCOPED_TRACE(n);
        const size_t live = zqtest::PlatformLiveBlocks();
        Bytes buffer(256, 0x77);
        uint32_t size = static_cast<uint32_t>(buffer.size());
        ZqAsymContext* h = nullptr;
        zqtest::PlatformFailAllocationsAfter(n);
        const ZQ_RESULT r = CryptoAsymCreate(ZQ_ALG_RSA, 0, key.blob.data(), static_cast<uint32_t>(key.blob.size()),
                                             buffer.data(), &size, &h);
        if (r == ZQ_S_OK) {
            const int ok = RoundTrip(h);
            zqtest::PlatformFailAllocationsAfter(-1);
            completed = ok == 1;
            EXPECT_EQ(ZQ_S_OK, CryptoAsymDestroy(h));
        } else {
            zqtest::PlatformFailAllocationsAfter(-1);
            if (n == 0) {
                EXPECT_EQ(ZQ_E_CRYPTO_FAILED, r);  // no key object at all
            }
            EXPECT_TRUE(r == ZQ_E_OUT_OF_MEMORY || r == ZQ_E_CRYPTO_FAILED || r == ZQ_E_UNEXPECTED) << std::hex << r;
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 100, [](uint8_t b) { return b == 0; }));
        }
        EXPECT_EQ(live, zqtest::PlatformLiveBlocks());
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(0u, zqtest::PlatformReleasesHoldingPattern());
}

// The Montgomery values and the OAEP digest are made when the key is loaded,
// not by the first call that needs them: with each padding, the first
// encryption and decryption allocate exactly as many blocks as later ones,
// for a key with CRT values and for one with d alone.
TEST_F(RsaWhitebox, FirstCallsSetNothingUp) {
    const Key& key = GoKey();
    Key dOnly;
    for (size_t i : {0, 1, 2}) dOnly.c[i] = key.c[i];
    const Bytes dOnlyBlob = Pack(dOnly, 512);
    Bytes raw(64, 0x33);
    raw[0] = 0;
    const Bytes m(20, 0x42), random(64, 0x17);
    for (const Bytes* blob : {&key.blob, &dOnlyBlob}) {
        for (uint32_t padding : {ZQ_RSA_PAD_PKCS1, ZQ_RSA_PAD_OAEP, ZQ_RSA_PAD_NONE}) {
            SCOPED_TRACE(testing::Message() << (blob == &dOnlyBlob ? "d alone, " : "CRT, ") << "padding " << padding);
            Bytes buffer(256);
            uint32_t size = static_cast<uint32_t>(buffer.size());
            ZqAsymContext* h = nullptr;
            ASSERT_EQ(ZQ_S_OK, CryptoAsymCreate(ZQ_ALG_RSA, 0, blob->data(), static_cast<uint32_t>(blob->size()),
                                                buffer.data(), &size, &h));
            const Bytes& in = padding == ZQ_RSA_PAD_NONE ? raw : m;
            size_t encrypts[3], decrypts[3];
            for (size_t i = 0; i < 3; ++i) {
                Bytes ct(64), pt(64);
                uint32_t rl = padding == ZQ_RSA_PAD_PKCS1 ? 41 : padding == ZQ_RSA_PAD_OAEP ? 20 : 0, ol = 64;
                size_t before = zqtest::PlatformAllocations();
                ASSERT_EQ(ZQ_S_OK, CryptoAsymEncrypt(h, padding, in.data(), static_cast<uint32_t>(in.size()),
                                                     random.data(), &rl, ct.data(), &ol));
                encrypts[i] = zqtest::PlatformAllocations() - before;
                ol = 64;
                before = zqtest::PlatformAllocations();
                ASSERT_EQ(ZQ_S_OK, CryptoAsymDecrypt(h, padding, ct.data(), 64, pt.data(), &ol));
                decrypts[i] = zqtest::PlatformAllocations() - before;
                ASSERT_EQ(in, Bytes(pt.begin(), pt.begin() + ol));
            }
            EXPECT_EQ(encrypts[1], encrypts[0]);
            EXPECT_EQ(encrypts[1], encrypts[2]);
            EXPECT_EQ(decrypts[1], decrypts[0]);
            EXPECT_EQ(decrypts[1], decrypts[2]);
            EXPECT_EQ(ZQ_S_OK, CryptoAsymDestroy(h));
        }
    }
}

// Refused loads release what they converted: a 1024-bit modulus is read in
// full before the cap refuses it.
TEST_F(RsaWhitebox, RefusedLoadReleasesEverything) {
    Key big = GoKey();
    big.c[2] = Bytes(128, 0xC5);
    const Bytes blob = Pack(big, 1024);
    zqtest::PlatformWatchReleases(InMemory(big.c[1]));
    const size_t live = zqtest::PlatformLiveBlocks();
    Bytes buffer(256, 0x77);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    ZqAsymContext* h = nullptr;
    EXPECT_EQ(ZQ_E_NOT_SUPPORTED, CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), static_cast<uint32_t>(blob.size()),
                                                   buffer.data(), &size, &h));
    EXPECT_EQ(live, zqtest::PlatformLiveBlocks());
    EXPECT_EQ(0u, zqtest::PlatformReleasesHoldingPattern());
}

}  // namespace

namespace {

// In a process of its own: the error state lasts until unload. Unlike the
// other destroys, the asymmetric one does not skip it; the blob slots stop too.
TEST(RsaErrorState, EveryRsaSlotStops) {
    ASSERT_EQ(ZQ_S_OK, zq::module::CoreInitialize());
    ASSERT_EQ(ZQ_S_OK, CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    const Bytes& blob = GoKey().blob;
    Bytes buffer(256);
    uint32_t size = static_cast<uint32_t>(buffer.size());
    ZqAsymContext* h = nullptr;
    ASSERT_EQ(ZQ_S_OK, CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), static_cast<uint32_t>(blob.size()), buffer.data(),
                                        &size, &h));
    zq::module::EnterErrorState();
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoAsymDestroy(h));
    uint32_t v = 0;
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoAsymGetInfo(h, 0, ZQ_ASYM_INFO_KEY_BITS, &v));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(),
                                                        static_cast<uint32_t>(blob.size()), nullptr, &size, &h));
    RsaKeyComponents c;
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE,
              CryptoRsaBlobParse(CryptoBuffer{const_cast<uint8_t*>(blob.data()), static_cast<uint32_t>(blob.size())}, &c));
    EXPECT_EQ(ZQ_E_MODULE_ERROR_STATE, CryptoRsaBlobBuild(&c, CryptoBuffer{nullptr, 0}, &size));
    // The key stays in the caller's buffer, unreleased, as the caller left it.
    EXPECT_EQ(0x41434348u, uint32_t{buffer[0]} | uint32_t{buffer[1]} << 8 | uint32_t{buffer[2]} << 16 |
                               uint32_t{buffer[3]} << 24);
}

}  // namespace
