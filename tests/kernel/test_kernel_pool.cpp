// The pool through the driver: nothing of a client's work stays in the pool
// once it has destroyed its contexts and uninitialised, and, with the RSA
// family in the build, the pool rules of parameter 1 on key generation and
// key contexts, and a refused pool request at every point of a key
// generation. The RSA cases skip while the driver has no RSA slots.
#include <cstring>
#include <vector>

#include "kernel_client.h"
#include "zq_rsa_key_blob.h"

namespace {

using namespace kerneltest;
using Bytes = std::vector<uint8_t>;

std::vector<ZqkPoolRequest> History() {
    std::vector<ZqkPoolRequest> h(zqk_pool_history(nullptr, 0));
    h.resize(zqk_pool_history(h.data(), h.size()));
    return h;
}

class KernelPool : public KernelClientTest {
protected:
    void SetUp() override {
        KernelClientTest::SetUp();
        ASSERT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
    }
    // An HMAC_DRBG context from fixed entropy.
    ZqRngContext* Rng() {
        Bytes entropy(64), nonce(16);
        for (size_t i = 0; i < entropy.size(); ++i) entropy[i] = static_cast<uint8_t>(i * 7 + 1);
        for (size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<uint8_t>(i * 3 + 5);
        uint32_t size = 0;
        ZqRngContext* r = nullptr;
        Rc().CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), 64, nonce.data(), 16, nullptr, 0, nullptr, &size, &r);
        rngBuffer_.assign(size, 0);
        EXPECT_EQ(ZQ_S_OK, Rc().CryptoRngCreate(ZQ_RNG_HMAC_SHA2, 256, entropy.data(), 64, nonce.data(), 16, nullptr, 0,
                                                rngBuffer_.data(), &size, &r));
        return r;
    }
    // A 512-bit key pair blob.
    ZQ_RESULT GenerateKey(ZqRngContext* rng, Bytes& blob) {
        uint32_t size = 0;
        ZQ_RESULT r = Rc().CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng, nullptr, &size);
        if (r != ZQ_E_BUFFER_TOO_SMALL) return r;
        blob.assign(size, 0);
        r = Rc().CryptoAsymGenerateKey(ZQ_ALG_RSA, 512, 65537, rng, blob.data(), &size);
        blob.resize(size);
        return r;
    }
    bool HaveRsa() { return Rc().CryptoAsymGenerateKey != nullptr; }
    Bytes rngBuffer_;
};

TEST_F(KernelPool, ClientWorkLeavesNothingInThePool) {
    const size_t baseline = zqk_pool_live(0, ZQK_ANY_TYPE);
    zqk_pool_clear_history();
    ZqRngContext* rng = Rng();
    ASSERT_NE(nullptr, rng);
    uint8_t key[16];
    uint32_t keyLength = sizeof key;
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoCipherGenerateKey(ZQ_CIPHER_AES, ZQ_CIPHER_MODE_CBC, 128, rng, key, &keyLength));
    Bytes mac(700);
    uint32_t macSize = 700;
    ZqMacContext* m = nullptr;
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoMacCreate(ZQ_DIGEST_SHA2, 0, 256, key, 16, mac.data(), &macSize, &m));
    uint8_t out[32];
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoPbkdf2Derive(m, "pw", 2, "salt", 4, 10, out, sizeof out));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoMacDestroy(m));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoRngDestroy(rng));
    // These families keep all their state in the caller's buffers.
    EXPECT_EQ(0u, History().size());
    EXPECT_EQ(baseline, zqk_pool_live(0, ZQK_ANY_TYPE));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoUninitialize());
    EXPECT_EQ(baseline, zqk_pool_live(0, ZQK_ANY_TYPE));
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoInitialize());
}

TEST_F(KernelPool, KeyGenerationTakesThePoolOfParameterOne) {
    if (!HaveRsa()) GTEST_SKIP() << "no RSA slots in this build";
    ZqRngContext* rng = Rng();
    Bytes blob;
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    ASSERT_EQ(ZQ_S_OK, GenerateKey(rng, blob));  // once, so what a first call sets up is in place
    const struct {
        uint32_t value;
        const char* tag;
        uint32_t type;
    } rows[] = {{2, "ZQNP", NonPagedPoolNx | POOL_ZERO_ALLOCATION}, {1, "ZQPP", PagedPool | POOL_ZERO_ALLOCATION}};
    for (const auto& r : rows) {
        ASSERT_EQ(ZQ_S_OK, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, r.value));
        const size_t live = zqk_pool_live(0, ZQK_ANY_TYPE);
        zqk_pool_clear_history();
        ASSERT_EQ(ZQ_S_OK, GenerateKey(rng, blob)) << r.value;
        const auto h = History();
        EXPECT_FALSE(h.empty());
        for (const ZqkPoolRequest& q : h) {
            EXPECT_EQ(zqk_tag(r.tag), q.tag) << "parameter " << r.value;
            EXPECT_EQ(r.type, q.type) << "parameter " << r.value;
        }
        EXPECT_EQ(live, zqk_pool_live(0, ZQK_ANY_TYPE)) << "parameter " << r.value;
    }
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoRngDestroy(rng));
}

TEST_F(KernelPool, KeyMaterialIsReleasedWithItsOwnTag) {
    if (!HaveRsa()) GTEST_SKIP() << "no RSA slots in this build";
    ZqRngContext* rng = Rng();
    Bytes blob;
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
    ASSERT_EQ(ZQ_S_OK, GenerateKey(rng, blob));
    {
        // Once, so what the library sets up for good on the first key load
        // (its digest store, for the key's OAEP digest) is in place.
        uint32_t size = 0;
        ZqAsymContext* a = nullptr;
        Rc().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), static_cast<uint32_t>(blob.size()), nullptr, &size, &a);
        Bytes buffer(size);
        ASSERT_EQ(ZQ_S_OK, Rc().CryptoAsymCreate(ZQ_ALG_RSA, 0, blob.data(), static_cast<uint32_t>(blob.size()),
                                                 buffer.data(), &size, &a));
        ASSERT_EQ(ZQ_S_OK, Rc().CryptoAsymDestroy(a));
    }
    for (uint32_t from : {1u, 2u}) {
        ASSERT_EQ(ZQ_S_OK, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, from));
        const size_t live = zqk_pool_live(0, ZQK_ANY_TYPE);
        uint32_t size = 0;
        ZqAsymContext* a = nullptr;
        Rc().CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_PKCS1, blob.data(), static_cast<uint32_t>(blob.size()), nullptr,
                              &size, &a);
        Bytes buffer(size);
        ASSERT_EQ(ZQ_S_OK, Rc().CryptoAsymCreate(ZQ_ALG_RSA, ZQ_RSA_PAD_PKCS1, blob.data(),
                                                 static_cast<uint32_t>(blob.size()), buffer.data(), &size, &a));
        EXPECT_GT(zqk_pool_live(zqk_tag(from == 1 ? "ZQPP" : "ZQNP"), ZQK_ANY_TYPE), 0u);
        ASSERT_EQ(ZQ_S_OK, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, from == 1 ? 2 : 1));
        EXPECT_EQ(ZQ_S_OK, Rc().CryptoAsymDestroy(a));
        EXPECT_EQ(live, zqk_pool_live(0, ZQK_ANY_TYPE));
        ZqkPoolFaults f{};
        zqk_pool_faults(&f);
        EXPECT_EQ(0u, f.wrongTag) << "from " << from;
    }
    EXPECT_EQ(ZQ_S_OK, Rc().CryptoRngDestroy(rng));
}

TEST_F(KernelPool, RefusedRequestDuringKeyGenerationIsClean) {
    if (!HaveRsa()) GTEST_SKIP() << "no RSA slots in this build";
    ASSERT_EQ(ZQ_S_OK, Rc().CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 2));
    Bytes blob;
    {
        ZqRngContext* rng = Rng();
        ASSERT_EQ(ZQ_S_OK, GenerateKey(rng, blob));
        Rc().CryptoRngDestroy(rng);
    }
    ZqRngContext* rng = Rng();
    zqk_pool_clear_history();
    ASSERT_EQ(ZQ_S_OK, GenerateKey(rng, blob));
    Rc().CryptoRngDestroy(rng);
    const size_t requests = History().size();
    const size_t live = zqk_pool_live(0, ZQK_ANY_TYPE);
    for (uint32_t nth = 1; nth <= requests; ++nth) {
        rng = Rng();  // the same generator state each time
        zqk_pool_fail(0, nth);
        const ZQ_RESULT r = GenerateKey(rng, blob);
        zqk_pool_fail(0, 0);
        EXPECT_LT(r, 0) << "request " << nth;
        EXPECT_EQ(live, zqk_pool_live(0, ZQK_ANY_TYPE)) << "request " << nth;
        Rc().CryptoRngDestroy(rng);
    }
}

// OpenSSL sets parts of itself up for good on first use (OAEP fetches its
// digest once): a refused pool request inside an image's first key load,
// OAEP encryption or decryption must not leave OAEP failing for the image's
// life. Each request point is refused in a freshly loaded image, then the
// same calls run again without a refusal and must succeed.
TEST(KernelFirstUse, ARefusedRequestLeavesNothingFailingForLaterCalls) {
    const Bytes blob = zqtest::VectorRsaKeyBlob();
    size_t requests = 0;  // the first calls', counted with nothing refused (nth 0)
    for (uint32_t nth = 0; nth <= requests; ++nth) {
        SCOPED_TRACE("request " + std::to_string(nth));
        zqk_reset();
        LoadedDriver d;
        ASSERT_NT(STATUS_SUCCESS, d.status());
        OpenFile f;
        ASSERT_NT(STATUS_SUCCESS, f.status());
        const CryptoExportTable* t = FetchTable(f.get(), kIoctlResultTable);
        ASSERT_NE(nullptr, t);
        ASSERT_EQ(ZQ_S_OK, t->CryptoInitialize());
        if (t->CryptoAsymCreate == nullptr) GTEST_SKIP() << "no RSA slots in this build";
        ASSERT_EQ(ZQ_S_OK, t->CryptoSetParameter(ZQ_PARAM_RSA_ENABLE, 1));
        zqk_pool_clear_history();
        zqk_pool_fail(0, nth);
        const ZQ_RESULT first = OaepRoundTrip(*t, blob);
        zqk_pool_fail(0, 0);
        if (nth == 0) {
            ASSERT_EQ(ZQ_S_OK, first);
            requests = History().size();
            ASSERT_GT(requests, 0u);
        }
        EXPECT_EQ(ZQ_S_OK, OaepRoundTrip(*t, blob));
        EXPECT_EQ(ZQ_S_OK, t->CryptoUninitialize());
    }
}

}  // namespace
