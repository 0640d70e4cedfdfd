// Generators in normal mode (the module's default) against an independent
// reference: OpenSSL's EVP_RAND generator of the same mechanism, seeded
// through its TEST-RAND parent with the same entropy input minus the
// leading reference block, the same nonce and personalisation. The module
// withholds the first output block, so its output is the reference output
// with one block skipped at the start of the first generate.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "rng_test_util.h"

namespace {

using rngtest::RngContext;
using zqtest::Bytes;

class Reference {
public:
    // name: "HASH-DRBG" / "HMAC-DRBG" / "CTR-DRBG"; algorithm: a digest or cipher name.
    Reference(const char* name, const char* algorithm, bool useDf, const Bytes& entropy, const Bytes& nonce,
              const Bytes& pers) {
        EVP_RAND* testRand = EVP_RAND_fetch(nullptr, "TEST-RAND", nullptr);
        parent_ = EVP_RAND_CTX_new(testRand, nullptr);
        EVP_RAND_free(testRand);
        unsigned int strength = 1024;
        OSSL_PARAM pp[] = {
            OSSL_PARAM_construct_uint(OSSL_RAND_PARAM_STRENGTH, &strength),
            OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY, const_cast<uint8_t*>(entropy.data()),
                                              entropy.size()),
            nonce.empty() ? OSSL_PARAM_construct_end()
                          : OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_NONCE,
                                                              const_cast<uint8_t*>(nonce.data()), nonce.size()),
            OSSL_PARAM_construct_end()};
        ok_ = parent_ != nullptr && EVP_RAND_instantiate(parent_, strength, 0, nullptr, 0, pp) == 1;

        EVP_RAND* rand = EVP_RAND_fetch(nullptr, name, nullptr);
        ctx_ = EVP_RAND_CTX_new(rand, parent_);
        EVP_RAND_free(rand);
        int df = useDf ? 1 : 0;
        std::string alg = algorithm, mac = "HMAC";
        OSSL_PARAM cp[4];
        size_t n = 0;
        if (std::string(name) == "CTR-DRBG") {
            cp[n++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_CIPHER, &alg[0], 0);
            cp[n++] = OSSL_PARAM_construct_int(OSSL_DRBG_PARAM_USE_DF, &df);
        } else {
            cp[n++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_DIGEST, &alg[0], 0);
            if (std::string(name) == "HMAC-DRBG") cp[n++] = OSSL_PARAM_construct_utf8_string(OSSL_DRBG_PARAM_MAC, &mac[0], 0);
        }
        cp[n] = OSSL_PARAM_construct_end();
        ok_ = ok_ && ctx_ != nullptr && EVP_RAND_CTX_set_params(ctx_, cp) == 1 &&
              EVP_RAND_instantiate(ctx_, 0, 0, pers.data(), pers.size(), nullptr) == 1;
    }
    ~Reference() {
        EVP_RAND_CTX_free(ctx_);
        EVP_RAND_CTX_free(parent_);
    }
    bool ok() const { return ok_; }
    // Hands the parent a new entropy input, which the reseed draws.
    bool Reseed(const Bytes& entropy, const Bytes& adin) {
        OSSL_PARAM pp[] = {OSSL_PARAM_construct_octet_string(OSSL_RAND_PARAM_TEST_ENTROPY,
                                                             const_cast<uint8_t*>(entropy.data()), entropy.size()),
                           OSSL_PARAM_construct_end()};
        return EVP_RAND_CTX_set_params(parent_, pp) == 1 &&
               EVP_RAND_reseed(ctx_, 0, nullptr, 0, adin.data(), adin.size()) == 1;
    }
    Bytes Generate(size_t n, const Bytes& adin) {
        Bytes out(n);
        if (EVP_RAND_generate(ctx_, out.data(), n, 0, 0, adin.data(), adin.size()) != 1) out.clear();
        return out;
    }

private:
    EVP_RAND_CTX* parent_ = nullptr;
    EVP_RAND_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

struct Case {
    const char* label;
    uint32_t type, bits;
    const char* name;
    const char* algorithm;
    bool df;
    uint32_t entropy, nonce, block;
};

// Entropy and nonce at their minimum (the reference parent hands out
// exactly what the generator asks for); CTR without df takes seedlen bytes.
const Case kCases[] = {
    {"Hash SHA-1", ZQ_RNG_HASH_SHA1, 160, "HASH-DRBG", "SHA1", false, 16, 8, 20},
    {"Hash SHA-256", ZQ_RNG_HASH_SHA2, 256, "HASH-DRBG", "SHA256", false, 32, 16, 32},
    {"Hash SHA-512", ZQ_RNG_HASH_SHA2, 512, "HASH-DRBG", "SHA512", false, 32, 16, 64},
    {"HMAC SHA-1", ZQ_RNG_HMAC_SHA1, 160, "HMAC-DRBG", "SHA1", false, 16, 8, 20},
    {"HMAC SHA-512", ZQ_RNG_HMAC_SHA2, 512, "HMAC-DRBG", "SHA512", false, 32, 16, 64},
    {"HMAC SHA-256", ZQ_RNG_HMAC_SHA2, 256, "HMAC-DRBG", "SHA256", false, 32, 16, 32},
    {"HMAC SHA-384", ZQ_RNG_HMAC_SHA2, 384, "HMAC-DRBG", "SHA384", false, 32, 16, 48},
    {"CTR AES-128 df", ZQ_RNG_CTR_AES_DF, 128, "CTR-DRBG", "AES-128-CTR", true, 16, 8, 16},
    {"CTR AES-256 df", ZQ_RNG_CTR_AES_DF, 256, "CTR-DRBG", "AES-256-CTR", true, 32, 16, 16},
    {"CTR AES-128", ZQ_RNG_CTR_AES, 128, "CTR-DRBG", "AES-128-CTR", false, 32, 0, 16},
    {"CTR AES-256", ZQ_RNG_CTR_AES, 256, "CTR-DRBG", "AES-256-CTR", false, 48, 0, 16},
};

Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + 7 * i + (i >> 3));
    return b;
}

class RngNormalMode : public zqtest::ModuleTest {};

TEST_F(RngNormalMode, OutputIsReferenceWithFirstBlockSkipped) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.label);
        const Bytes reference = Pattern(c.block, 0x10);
        const Bytes entropy = Pattern(c.entropy, 0x55);
        const Bytes nonce = Pattern(c.nonce, 0x99);
        const Bytes pers = c.nonce != 0 ? Pattern(21, 0x33) : Pattern(c.entropy - 3, 0x33);
        const Bytes adin = c.nonce != 0 ? Pattern(40, 0x77) : Pattern(c.entropy, 0x77);
        Bytes seeded = reference;
        seeded.insert(seeded.end(), entropy.begin(), entropy.end());
        // The reseed's entropy input, and the same with its own reference block.
        const Bytes entropy2 = Pattern(c.entropy, 0xC1);
        Bytes reseeded = Pattern(c.block, 0x20);
        reseeded.insert(reseeded.end(), entropy2.begin(), entropy2.end());

        Reference ref(c.name, c.algorithm, c.df, entropy, nonce, pers);
        ASSERT_TRUE(ref.ok());
        RngContext ctx;
        ASSERT_ZQ(ZQ_S_OK, ctx.Create(T(), c.type, c.bits, seeded, nonce, pers));

        // A partial block, a request of several blocks with additional
        // input, a reseed with additional input, and one byte: each call
        // matches the reference's call.
        const struct {
            uint32_t length;  // 0: reseed
            bool withAdin;
        } calls[] = {{c.block + 5, false}, {3 * c.block, true}, {0, true}, {1, false}, {2 * c.block + 1, false}};
        bool first = true;
        for (const auto& call : calls) {
            const Bytes a = call.withAdin ? adin : Bytes();
            if (call.length == 0) {
                ASSERT_ZQ(ZQ_S_OK, ctx.Reseed(reseeded, a));
                ASSERT_TRUE(ref.Reseed(entropy2, a));
                continue;
            }
            Bytes got;
            ASSERT_ZQ(ZQ_S_OK, ctx.Generate(call.length, got, a));
            Bytes want = ref.Generate(call.length + (first ? c.block : 0), a);
            ASSERT_FALSE(want.empty());
            if (first) want.erase(want.begin(), want.begin() + c.block);
            EXPECT_EQ(zqtest::ToHex(want), zqtest::ToHex(got)) << "request of " << call.length;
            first = false;
        }
    }
}

}  // namespace
